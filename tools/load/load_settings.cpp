/*
 * Fills the connection options that are still empty, from the task file or, when reading it
 * reports stop, from the constants below. A value already set is not overwritten.
 */
#include "load_settings.hpp"

#include "clientfix/connection.hpp"
#include "tasks/task_file.hpp"

namespace {

constexpr const char* defaultAddress = "127.0.0.1:9876";
constexpr const char* defaultSender = "QUARN_CLIENT";
constexpr const char* defaultTarget = "Q-EXCHANGE";

}  // namespace

bool fillSettings(Options& o, std::string& why) {
    if (!o.address.empty() && !o.sender.empty() && !o.target.empty()) return true;
    int err = 0;
    const LoadResult task = readTaskSettings(taskFileName, err);
    if (task.stop) {
        if (o.address.empty()) o.address = defaultAddress;
        if (o.sender.empty()) o.sender = defaultSender;
        if (o.target.empty()) o.target = defaultTarget;
        return true;
    }
    if (o.sender.empty()) o.sender = task.config.ClientID;
    if (o.target.empty()) o.target = task.config.ServerID;
    // The listen address is converted only when no address was given, so an unusable one in the
    // file does not fail a run that has its own.
    if (o.address.empty() && !cfix::connectAddressFor(task.config.BindAddr, o.address, why)) {
        why =
            std::string(taskFileName) + ": listen address \"" + task.config.BindAddr + "\": " + why;
        return false;
    }
    return true;
}
