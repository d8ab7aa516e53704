#pragma once
// How late the board's decimation chain delivers what its input carried: every stage is a
// symmetric FIR, (taps - 1) / 2 input samples late, so a tone's phase and a carrier's
// frequency reach the output that much after they were at the input.

namespace board {

// Group delay [s] of the chain at scan-width code 0..5.
double FilterDelay(int code);
// The whole length of the chain's impulse response [s]: after a change at the input (a
// retune, a new scan width), output samples mix old and new until this long has passed.
double FilterSpan(int code);

}  // namespace board
