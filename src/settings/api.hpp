#pragma once
// What other areas use of the settings: the settings record, the current settings behind one lock
// (read, replaced, and followed through its change listeners), the stored file and its background
// writer, and the command rows.
#include "settings/app_settings.hpp"
#include "settings/commands.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_state.hpp"
#include "settings/settings_writer.hpp"
