#pragma once
// What app/ uses of the file panes: their command rows, and the opened-file watcher with its directory.
#include "filer/commands.hpp"
#include "filer/open_file_watcher.hpp"
#include "filer/opened_files_dir.hpp"
