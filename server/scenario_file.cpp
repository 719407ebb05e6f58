/*
 * Chooses the table of scenario rules for the run and says on the console which one it is.
 * installScenarios calls loadScenarioFile, which leaves the table in force alone, and moves the
 * result into the static behind slot only when ok is set. scenarioTable hands out a reference to
 * that same static without a lock, so installing must be over before other threads read it.
 */
#include "server/scenario_file.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "fix/scenario_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

ScenarioTable& slot() {
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are initialised.
    static ScenarioTable table = builtinScenarios();
    return table;
}

std::string rules(std::size_t n) { return std::to_string(n) + (n == 1 ? " rule" : " rules"); }

ScenarioLoad refused(std::string why) {
    ScenarioLoad r;
    r.line = std::string(scenarioFileName) + ": " + std::move(why) + "\n";
    return r;
}

}  // namespace

ScenarioLoad loadScenarioFile() {
    // O_NONBLOCK: a FIFO in the file's place must not hold start-up.
    UniqueFd fd(::open(scenarioFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        // Only a missing file selects the built-in table; one that exists but cannot be opened is
        // an error, so its rules are not silently replaced.
        if (errno == ENOENT) {
            ScenarioLoad r;
            r.ok = true;
            r.table = builtinScenarios();
            r.line =
                "Scenarios: built-in table, " + rules(r.table.rules.size()) + " (symbols QV-*)\n";
            return r;
        }
        return refused("cannot open it: " + sysErrorText(errno));
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the checks concern the very file that is
    // read.
    if (::fstat(fd.get(), &st) != 0) return refused("cannot read it: " + sysErrorText(errno));
    if (!S_ISREG(st.st_mode)) return refused("not a regular file");
    if (st.st_size > static_cast<off_t>(maxScenarioFileBytes))
        return refused("larger than 1 MiB (" + std::to_string(st.st_size) + " bytes)");
    // One byte more than allowed, to notice a file that grew meanwhile.
    std::string text(maxScenarioFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused("cannot read it: " + sysErrorText(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file of exactly 1048576 bytes passes; got reaches 1048577 only when there was more.
    if (got > maxScenarioFileBytes) return refused("larger than 1 MiB");
    text.resize(got);

    ScenarioLoad r;
    ScenarioTextError err;
    ScenarioTextCounts counts;
    if (!parseScenarioText(text, r.table, err, &counts)) {
        // r.ok is still false here, so whatever the parser has put in r.table is not installed.
        r.line = std::string(scenarioFileName) + " line " + std::to_string(err.line) + ": ";
        appendEscaped(r.line, err.what);
        r.line += '\n';
        return r;
    }
    r.ok = true;
    r.table.source = scenarioFileName;
    r.line = std::string("Scenarios: ") + scenarioFileName + ", " + rules(counts.ownRules);
    if (counts.builtinAppended)
        r.line +=
            ", then the built-in table (" + rules(r.table.rules.size() - counts.ownRules) + ")";
    else
        r.line += " (built-in table off)";
    r.line += '\n';
    return r;
}

bool installScenarios() {
    ScenarioLoad load = loadScenarioFile();
    // Written before the check, so that a refused file has its reason shown.
    writeConsole(load.line);
    if (!load.ok) return false;
    slot() = std::move(load.table);
    return true;
}

const ScenarioTable& scenarioTable() { return slot(); }
