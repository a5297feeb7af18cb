#pragma once
// How many threads a pool should start. std::thread::hardware_concurrency()
// counts the machine's processors and ignores the process's affinity: a
// launcher started on two cores of fifteen would run fifteen threads on two.
namespace tarro {

// The number of processors this process may run on (its affinity mask), at
// least 1. Asked afresh on every call: the mask may change while it runs.
unsigned usableCpuCount();

}  // namespace tarro
