// Shared test support: waits on a serial driver the way the host does, by polling the
// descriptor the driver names for the events it asks for and then pumping it. A driver that
// found the kernel's queue empty reads again only after such a wait. Header-only; POSIX poll.
#pragma once
#include <poll.h>

#include "platform/serial.h"

namespace tarv_testing {

// Up to `rounds` waits of about 2 ms each, until `done()` holds; true when it did.
template <class Done>
bool pump_until(pc::SerialDriver& driver, int port, Done done, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        pollfd p{driver.poll_fd(port), driver.poll_events(port), 0};
        if (p.fd < 0 || p.events == 0) p.fd = -1;  // nothing to watch: poll just waits
        if (poll(&p, 1, 2) > 0) driver.pump(port, p.revents);
    }
    return done();
}

// Waits until the driver holds at least `n` received bytes; gives the count it has then.
inline int wait_rx(pc::SerialDriver& driver, int h, int port, int n, int rounds = 200) {
    int c = 0;
    pump_until(driver, port, [&] { return (c = driver.port_rx_count(h)) >= n; }, rounds);
    return c;
}

}  // namespace tarv_testing
