#pragma once
// What other areas use of the prompt broker: the broker that connections wait on, the secret prompts
// they raise through it, the prompt records, and the page's answer commands.
#include "connection_backend/prompt/auth_prompt.hpp"
#include "connection_backend/prompt/prompt_broker.hpp"
#include "connection_backend/prompt/records.hpp"
#include "connection_backend/prompt/respond_commands.hpp"
