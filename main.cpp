// quorvane: the exchange side of a FIX 4.4 connection, for testing FIX clients.
#include "base/console.hpp"
#include "control/control_server.hpp"
#include "server/control_hub.hpp"
#include "server/options.hpp"
#include "server/startup.hpp"

int main(int argc, char** argv) {
    const Options opts = parseOptions(argc, argv);
    // Warnings only: the program goes on as it would without the argument,
    // and its standard output stays exactly what it would have been.
    for (const std::string& arg : opts.unknown) writeError(unknownOptionWarning(arg));
    for (const std::string& line : opts.warnings) writeError(line);
    if (opts.help) {
        writeConsole(usageText());
        return 0;
    }
    if (opts.version) {
        writeConsole(versionText());
        return 0;
    }
    if (!opts.error.empty()) {
        writeError("quorvane: " + opts.error + "\n");
        return 2;
    }
    if (!opts.control.enabled) return runServer(opts.session);
    enableControl();
    return runServer(opts.session, [&](const Config& cfg) {
        std::string error;
        if (startControl(opts.control, cfg, error)) return true;
        writeConsole("Control Error: " + error + "\n");
        return false;
    });
}
