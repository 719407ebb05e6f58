#include "control/control_server.hpp"

bool startControl(const ControlSettings&, const Config&, std::string& error) {
    error = "the control port is not built yet";
    return false;
}
