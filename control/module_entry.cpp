// The entry the server finds in the control module (dlsym): starts the
// control port. A plain C name, so that it is found without C++ mangling.
#include "control/control_module.hpp"
#include "control/control_server.hpp"

extern "C" bool quorvaneStartControl(const ControlSettings* settings, const Config* cfg,
                                     std::string* error) {
    return startControl(*settings, *cfg, *error);
}
