// quorvane: the exchange side of FIX connections, for testing FIX clients.
#include "base/console.hpp"
#include "control/control_module.hpp"
#include "server/control_hub.hpp"
#include "server/options.hpp"
#include "server/startup.hpp"

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The directory of the running executable, with its last '/'.
std::string executableDir() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The control module's entry: from beside the executable, else from where an
// installation puts it. Null with the reason in `error`.
ControlEntry loadControlModule(std::string& error) {
    const std::string dir = executableDir();
    for (const std::string& path :
         {dir + controlModuleName, dir + controlModuleInstalledDir + controlModuleName}) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            error = "cannot load " + path + ": " + (why ? why : "unknown reason");
            return nullptr;
        }
        if (void* entry = ::dlsym(module, controlEntryName))
            return reinterpret_cast<ControlEntry>(entry);
        error = path + " has no " + controlEntryName;
        return nullptr;
    }
    error = std::string("the control module ") + controlModuleName + " is not in " + dir +
            " nor in " + dir + controlModuleInstalledDir;
    return nullptr;
}

}  // namespace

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
        const ControlEntry start = loadControlModule(error);
        if (start && start(&opts.control, &cfg, &error)) return true;
        writeConsole("Control Error: " + error + "\n");
        return false;
    });
}
