// The command-line options of tarvterm's work without the full-screen interface: the scripted
// transfers (--upload/--download with their settings), the parameter file tools (--show,
// --diff, --csv), and --rs485-auto for network ports. They are taken out of argv before the
// host options are read, so the two sets stay apart. Pure: reads argv, changes nothing else.
#pragma once
#include <string>
#include <vector>

namespace tarv {

enum class BatchAction { INTERFACE, UPLOAD, DOWNLOAD, SHOW, DIFF };

struct BatchOptions {
    BatchAction action = BatchAction::INTERFACE;
    std::string name;        // --upload/--download NAME, --show FILE, --diff's first file
    std::string other;       // --diff's second file
    bool csv = false;
    bool overwrite = false;
    bool rs485_auto = false; // a network port's converter switches direction by itself
    int comm_mode = -1;      // --mode: 0 rs232, 1 rs485-rts-active, 2 rs485-rts-inactive
    int series = -1;         // --series: 1 kx20, 2 kx30
    int port = -1;           // --port: 1, 2
    int drive = 0;           // --drive 1-6 (0: no selection)
    int retries = 3;         // --retries: further passes after a checksum mismatch
    std::string error;       // a usage error in plain words, "" when none
    std::vector<char*> rest; // argv without these options (argv[0] first), for the host options
};

// Takes the options above out of argv; everything else stays in `rest` in its order.
BatchOptions take_batch_options(int argc, char** argv, const char* program);

// The --help lines of these options.
std::string batch_usage();

}  // namespace tarv
