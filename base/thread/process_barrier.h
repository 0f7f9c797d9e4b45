// A memory barrier on every thread of the process at once, for the slow side
// of an asymmetric handshake: a thread that only stores a word and then
// reads another needs no fence of its own when the side that reads the
// words in the other order calls nbxProcessWideBarrier between its store
// and its reads. When the platform offers no such barrier, the fast side
// must fence itself (nbxProcessWideBarrierAvailable answers false).
#pragma once

// True when nbxProcessWideBarrier orders every thread's earlier stores
// before the caller's later loads. Decided once, on the first call; stable
// afterwards.
bool nbxProcessWideBarrierAvailable();

// Each other thread of the process passes a full memory barrier before this
// returns (those not running at the time passed one when they stopped).
// False when the barrier is not available or the system refused it this
// time (then nothing is promised: the caller tries again or fences
// otherwise).
[[nodiscard]] bool nbxProcessWideBarrier();
