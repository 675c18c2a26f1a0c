# The Release program under a name of your choosing, as distributed testing
# frameworks (OpenBench) build engines: `make EXE=name [CXX=compiler]` at the
# top of the repository. It configures a CMake build folder and copies the
# program to $(EXE). The CMake flow itself is unchanged (see README.md).
EXE ?= vantle
BUILD_DIR ?= build-make
CMAKE ?= cmake
JOBS ?= 4

# A compiler given as CXX=... on the command line (or in the environment)
# goes to CMake; make's own default (g++) is left to CMake's choice.
ifneq ($(filter command line environment,$(origin CXX)),)
CMAKE_CXX := -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all clean FORCE
all: $(EXE)

$(EXE): FORCE
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_CXX)
	$(CMAKE) --build $(BUILD_DIR) --target vantle --parallel $(JOBS)
	cp $(BUILD_DIR)/vantle $(EXE)

FORCE:

clean:
	rm -rf $(BUILD_DIR)
