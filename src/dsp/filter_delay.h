#pragma once
// How late the board's decimation chain delivers what its input carried: every stage is a
// symmetric FIR, (taps - 1) / 2 input samples late, so a tone's phase and a carrier's
// frequency reach the output that much after they were at the input.

namespace board {

// Group delay [s] of the chain at scan-width code 0..5, from an output sample's newest input.
double FilterDelay(int code);
// How long [s] before the end of an output sample's period the signal it carries was at the
// input: output k is made with input (k + 1) * decimation - 1, one input sample before its
// period ends, and carries the signal of FilterDelay before that input. A count of n samples
// ends at n periods after the first input: this places the samples on that grid.
double OutputDelay(int code);
// The whole length of the chain's impulse response [s]: after a change at the input (a
// retune, a new scan width), output samples mix old and new until this long has passed.
double FilterSpan(int code);

}  // namespace board
