# Entry points. Each installs what the machine lacks first (scripts/bootstrap), then
# builds with the CMake presets into build/native, build/asan, build/win32 and
# build/win64 (the frei0r plug-in for 64-bit Windows).
#
#   make demo    build natively and run the demo (output in demo-output/)
#   make test    build all four presets and run every test (win32 and win64 under Wine)
#   make bench   build natively and run every benchmark, then the command line's and the
#                frei0r plug-in's throughput beside ffmpeg (bench/throughput.sh,
#                bench/frei0r_throughput.sh), mp4 to mp4 beside ffmpeg (bench/media.sh), melt
#                with the MLT filter beside melt without it (bench/mlt_throughput.sh) and
#                tracking beside OpenCV's CSRT and KCF on real footage (bench/track.sh)
#   make fuzz    fuzz every target on all cores for FUZZ_MINUTES (default 10) minutes
#   make dist    build the release archive build/win32/Tolvane-<version>.zip, with the
#                64-bit Windows frei0r plug-in from build/win64
#   make screenshot  remake docs/settings-window.png under Wine
#   make editor-screenshots  remake docs/kdenlive.png and docs/shotcut.png under Xvfb
#   make format  clang-format the sources
#   make clean   remove the builds and the demo output

JOBS ?= $(shell nproc)
PRESETS := native asan win32 win64
CTEST := ctest --output-on-failure --no-tests=error -j $(JOBS)

FUZZ_MINUTES ?= 10

.PHONY: all bootstrap demo test bench fuzz dist screenshot editor-screenshots format clean $(addprefix build-,$(PRESETS))

all: build-native

bootstrap:
	@scripts/bootstrap

# Configuring again is cheap and picks up changes to the presets.
$(addprefix build-,$(PRESETS)): build-%: bootstrap
	@echo "== build $*"
	@cmake --preset $* --log-level=WARNING >/dev/null
	@cmake --build build/$* -j $(JOBS)

demo: build-native
	build/native/tools/tolvane demo demo-output

# Runs all four suites even when one fails, and fails when any did.
test: build-native build-asan build-win32 build-win64
	@status=0; \
	echo "== test native"; $(CTEST) --test-dir build/native || status=1; \
	echo "== test asan"; $(CTEST) --test-dir build/asan || status=1; \
	echo "== test win32 (Wine)"; scripts/with-wine build/win32 $(CTEST) --test-dir build/win32 || status=1; \
	echo "== test win64 (64-bit Wine)"; scripts/with-wine build/win64 $(CTEST) --test-dir build/win64 || status=1; \
	if [ $$status -ne 0 ]; then echo "== some tests failed"; fi; \
	exit $$status

bench: build-native
	@set -e; for program in build/native/bench/*; do \
	  if [ -f "$$program" ] && [ -x "$$program" ]; then echo "== $$program"; "$$program"; fi; \
	done; \
	echo "== bench/throughput.sh"; bench/throughput.sh build/native/tools/tolvane; \
	echo "== bench/frei0r_throughput.sh"; bench/frei0r_throughput.sh build/native; \
	echo "== bench/media.sh"; bench/media.sh build/native/tools/tolvane; \
	echo "== bench/mlt_throughput.sh"; bench/mlt_throughput.sh build/native; \
	echo "== bench/track.sh"; bench/track.sh build/native

# The fuzz preset: the fuzz targets alone, with ASan and UBSan, optimised.
fuzz: bootstrap
	@cmake --preset fuzz --log-level=WARNING >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@FUZZ_MINUTES=$(FUZZ_MINUTES) scripts/fuzz-campaign build/fuzz

dist: build-win32 build-win64
	cmake --build build/win32 --target dist

screenshot: build-win32
	cmake --build build/win32 --target screenshot

editor-screenshots: build-native
	scripts/editor-screenshots build/native

format:
	@git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf build demo-output
