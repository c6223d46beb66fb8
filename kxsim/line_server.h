// The simulated controller served on a file descriptor: the master of kxsim's own
// pseudo-terminal, a pty end or a real port it was given. It owns the line's timing in both
// directions and the RS485 local echo; it calls the controller, the descriptor and the clock.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kxsim/controller.h"

namespace kxsim {

// Bytes the PC hears of its own sending on the two-wire bus, waiting for the PC to read
// them; what overflows is dropped and counted, as a UART's full buffer would lose it.
constexpr size_t LOCAL_ECHO_MAX = 256;

struct ServedLine {
    int fd = -1;
    // True where nothing else paces the line (a pseudo-terminal carries bytes at once): each
    // character then occupies the line for its 11 bits at the baud rate in both directions,
    // read from the descriptor only when the line is free, so what the PC sends early waits
    // in the kernel. False on a real port, whose UART does the pacing itself.
    bool paced = true;
    bool rs485 = false;  // the PC hears every byte it sends, as it leaves the line
};

struct ServeStats {
    int64_t local_echo_dropped = 0;
    size_t local_echo_peak = 0;
};

// Serves until *stop is set (by a signal handler); runs dump() whenever *dump_request is set
// and clears it. Signals are meant to be blocked outside the wait, which unblocks them.
// Gives the value *stop had, or SIGTERM when the descriptor failed.
int serve_line(const ServedLine& line, Controller& c, volatile sig_atomic_t* stop,
               volatile sig_atomic_t* dump_request, const std::function<void()>& dump,
               ServeStats& stats);

}  // namespace kxsim
