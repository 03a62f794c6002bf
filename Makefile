# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CONFIGURE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/halvora $(ARGS)

# Every test, then the unit and integration tests again under ThreadSanitizer, and the level check;
# both trees are built with warnings as errors.
test: CONFIGURE_FLAGS += -DHALVORA_WERROR=ON
test: build
	.ci/check-levels
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600
	cmake -S . -B $(TSAN_DIR) -G Ninja -DHALVORA_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DHALVORA_WERROR=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
