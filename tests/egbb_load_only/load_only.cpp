// A bitbase library that has the load function but no probe function, for
// the engine's report of a broken library.
extern "C" __attribute__((visibility("default"))) void load_egbb_5men(char*, int, int) {}
