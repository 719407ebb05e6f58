// "quorvane-scenarios.txt": the scenario table of session mode, read once at
// start-up from the working directory (the built-in table when there is no
// such file) and kept for the whole run in one process-wide place.
#pragma once

#include "fix/scenario.hpp"

#include <cstddef>
#include <string>

inline constexpr const char* scenarioFileName = "quorvane-scenarios.txt";
inline constexpr std::size_t maxScenarioFileBytes = std::size_t{1} << 20;

struct ScenarioLoad {
    bool ok = false;
    ScenarioTable table;
    std::string line;  // the console line: which table is in force, or why the file is refused
};

// Reads the scenario file of the working directory: absent, the built-in
// table; present, it must be a regular file of at most 1 MiB that reads
// whole. The console line ends in "\n"; text from the file in it is escaped
// for the terminal.
ScenarioLoad loadScenarioFile();

// Loads the file, writes its console line and, when it could be read, puts
// its table in force. False when start-up must stop.
bool installScenarios();

// The table in force: set once by installScenarios before any session
// starts, read-only afterwards (the built-in table until then).
const ScenarioTable& scenarioTable();
