/*
 * Settles the host, port, sender and target of a connection. Each value the options leave empty is
 * filled on its own, from the server's task file or else from the defaults above, so one run can
 * mix given and looked-up values. Whatever its origin, the address then passes through the same
 * split into host and port.
 */
#include "peer.hpp"

#include "tasks/task_file.hpp"

#include <cerrno>

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1:9876";
constexpr const char* kDefaultSender = "QUARN_CLIENT";
constexpr const char* kDefaultTarget = "Q-EXCHANGE";

}  // namespace

bool findPeer(const Options& options, Peer& peer, std::string& source, std::string& why) {
    std::string address = options.address;
    peer.sender = options.sender;
    peer.target = options.target;
    source = "settings given";
    if (address.empty() || peer.sender.empty() || peer.target.empty()) {
        int err = 0;
        const LoadResult task = readTaskSettings(taskFileName, err);
        const Config& cfg = task.config;
        if (!task.stop) {
            source = std::string("settings from ") + taskFileName;
            peer.taskFile = taskFileName;
            peer.taskClientID = cfg.ClientID;
            if (peer.sender.empty()) peer.sender = cfg.ClientID;
            if (peer.target.empty()) peer.target = cfg.ServerID;
            // The file holds the address the server listens on, which is turned into one a client
            // can connect to; an address given as an option skips this.
            if (address.empty() && !cfix::connectAddressFor(cfg.BindAddr, address, why)) {
                why =
                    std::string(taskFileName) + ": listen address \"" + cfg.BindAddr + "\": " + why;
                return false;
            }
        } else {
            // ENOENT, no such file, is the plain case; another failure means the file gave no
            // settings, which the announcement then mentions.
            source = err != ENOENT
                         ? std::string(taskFileName) + " has no settings line, default settings"
                         : "default settings";
            if (peer.sender.empty()) peer.sender = kDefaultSender;
            if (peer.target.empty()) peer.target = kDefaultTarget;
            if (address.empty()) address = kDefaultAddress;
        }
    }
    // On failure `peer` is already partly filled, so it may be used only after true.
    if (!cfix::splitHostPort(address, peer.host, peer.port, why)) {
        why = "address \"" + address + "\": " + why;
        return false;
    }
    peer.address = address;
    return true;
}
