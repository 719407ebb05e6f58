#include "peer.hpp"

#include "server/task_file.hpp"

#include <fstream>
#include <sstream>

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1:9876";
constexpr const char* kDefaultSender = "QUARN_CLIENT";
constexpr const char* kDefaultTarget = "Q-EXCHANGE";

// The task file's settings; false when there is no file or no settings line.
bool readTaskFile(Config& out, bool& exists) {
    std::ifstream in(taskFileName, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!exists) return false;
    std::ostringstream text;
    text << in.rdbuf();
    const LoadResult r = parseTaskText(text.str());
    if (r.stop) return false;
    out = r.config;
    return true;
}

// A listen address as an address to connect to: a wildcard or empty host
// (every local address) is reached at the loopback address.
std::string connectHost(const std::string& host) {
    if (host.empty() || host == "0.0.0.0" || host == "::") return "127.0.0.1";
    return host;
}

}  // namespace

bool findPeer(const Options& options, Peer& peer, std::string& source, std::string& why) {
    std::string address = options.address;
    peer.sender = options.sender;
    peer.target = options.target;
    source = "settings given";
    if (address.empty() || peer.sender.empty() || peer.target.empty()) {
        Config cfg;
        bool exists = false;
        if (readTaskFile(cfg, exists)) {
            source = std::string("settings from ") + taskFileName;
            peer.taskFile = taskFileName;
            peer.taskClientID = cfg.ClientID;
            if (peer.sender.empty()) peer.sender = cfg.ClientID;
            if (peer.target.empty()) peer.target = cfg.ServerID;
            if (address.empty()) {
                std::string host, port;
                if (!cfix::splitHostPort(cfg.BindAddr, host, port, why)) {
                    why = std::string(taskFileName) + ": listen address \"" + cfg.BindAddr +
                          "\": " + why;
                    return false;
                }
                host = connectHost(host);
                address = host.find(':') != std::string::npos ? "[" + host + "]:" + port
                                                              : host + ":" + port;
            }
        } else {
            source = exists ? std::string(taskFileName) + " has no settings line, default settings"
                            : "default settings";
            if (peer.sender.empty()) peer.sender = kDefaultSender;
            if (peer.target.empty()) peer.target = kDefaultTarget;
            if (address.empty()) address = kDefaultAddress;
        }
    }
    if (!cfix::splitHostPort(address, peer.host, peer.port, why)) {
        why = "address \"" + address + "\": " + why;
        return false;
    }
    peer.address = address;
    return true;
}
