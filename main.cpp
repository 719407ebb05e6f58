// quorvane: the exchange side of a FIX 4.4 connection, for testing FIX clients.
#include "server/startup.hpp"

int main() { return runServer(); }
