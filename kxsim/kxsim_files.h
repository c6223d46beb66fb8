// The files kxsim leaves on the host: its parameter dump and the symlink to its device. Each
// is made so that nothing already standing at the name, or planted beside it, is written
// through or deleted. Calls POSIX only; failures come back as 0/1 with the reason in `why`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxsim {

// Replaces `path` with the n bytes at once: they go into a new temporary file beside it,
// created exclusively (never through a link or over a file that is there), which is then
// renamed over the name. A link at `path` is replaced itself; its target is not touched.
int write_file_atomic(const std::string& path, const uint8_t* data, size_t n, std::string& why);

// A link of kxsim's: a symlink into /dev/pts/ (where its own pseudo-terminals live) or to the
// device it serves. Only such a link is replaced; anything else at `link` is refused.
bool is_own_link(const std::string& link, const std::string& device);
int make_link(const std::string& link, const std::string& device, std::string& why);
// Removes `link` when it still points at `device`.
void remove_link(const std::string& link, const std::string& device);

}  // namespace kxsim
