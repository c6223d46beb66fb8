// bakcopy's numbering over any directory listing: the next number is above every number found
// (so the new backup's name is none of the listed ones while a number is free), and number
// texts, extensions, patterns and names keep their shapes.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/dos/dos_path.h"
#include "utils/bakcopy/bakcopy_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    const std::string target = in.take(in.byte() % 24);
    std::vector<std::string> names;
    std::string name;
    for (char c : in.rest()) {
        if (c == '\n') {
            names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(name);

    const std::string base = bakcopy::backup_base(target);
    const int next = bakcopy::next_backup_number(names, base.empty());
    fuzz::check(next >= 0);
    fuzz::check(base.empty() || base.back() == '.');
    for (const std::string& n : names) {
        const std::string ext = bakcopy::extension_of(n);
        fuzz::check(ext.size() <= 3);
        fuzz::check(bakcopy::has_extension(n) || ext.empty());
        (void)bakcopy::number_of(n);
        (void)bakcopy::wildcard_match(target, n);
    }
    if (next <= bakcopy::highest_backup_number) {
        const std::string made = bakcopy::backup_name(base, next);
        fuzz::check(made.size() == base.size() + 3);
        for (const std::string& n : names) {
            if (dos::dos_name_equal(n, made)) fuzz::check(false);
        }
    }
    const bakcopy::search_place p = bakcopy::split_pattern(target);
    fuzz::check(p.directory.size() + p.name_pattern.size() <= target.size() + 1);
    return 0;
}
