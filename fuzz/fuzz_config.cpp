// fuzz_config.cpp - the configuration file. Any file leaves settings that
// hold their invariants; the settings are put back after every run.
#include <cstring>

#include "fuzz_common.h"
#include "hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_init();
    if (size > 8192)
        return 0;
    std::string path = fuzz_write_file("input", data, size);
    parse_config_file(path.c_str());

    FUZZ_CHECK(get_hash_size() > 0);
    FUZZ_CHECK(settings.egbb_max_men == 4 || settings.egbb_max_men == 5);
    FUZZ_CHECK(settings.egbb_load_type >= EGBB_NONE && settings.egbb_load_type <= EGBB_OFF);
    FUZZ_CHECK(settings.egbb_cache_size > 0);
    FUZZ_CHECK(settings.book_mode >= BOOK_MEM && settings.book_mode <= BOOK_OFF);
    FUZZ_CHECK(settings.perft_threads == 2 || settings.perft_threads >= 1);
    // strnlen gives the array's full size when it finds no NUL, so the check that len is smaller
    // proves the path is terminated, and it comes before len - 1 is used as an index.
    size_t len = strnlen(settings.egbb_path, sizeof settings.egbb_path);
    FUZZ_CHECK(len < sizeof settings.egbb_path);
    FUZZ_CHECK(len == 0 || settings.egbb_path[len - 1] == '/');
    FUZZ_CHECK(strnlen(settings.book_file, sizeof settings.book_file) < sizeof settings.book_file);

    // settings is global and the parser writes into it, so without this the next input would start
    // from the values this one left.
    restore_settings();
    fuzz_remove_logs();
    return 0;
}
