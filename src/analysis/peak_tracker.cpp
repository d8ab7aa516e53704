#include "peak_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "display_index.h"
#include "peak.h"

namespace analysis {
namespace {

constexpr double kDecibelsPerBel = 10.0;
// [dB over the floor] A followed carrier's fit is a measurement while it stands this far above
// the floor; below, a weak carrier has sunk into the noise for the tick (a 10 dB carrier shows
// about 11.6 dB and falls under 6 dB in about one tick of 200).
constexpr double kHoldSnr = 6.0;
// [dB] A carrier that was lost and is found again at its place is followed on once its fit
// stands this far above the floor (noise near a place rarely does).
constexpr double kConfirmSnr = 9.0;
// [dB] A strongest bin whose fit stands this far above the floor is a carrier at the first
// look: noise across the display reaches it in far under one tick of 10^6.
constexpr double kSureSnr = 15.0;
// The followed carrier's level [dB over the floor] averaged over a quarter window of fresh
// samples: it stays trusted while the average holds kHoldMean, and a carrier found again at
// its place is trusted once the average is back at kConfirmMean. A weak carrier dips for a
// tick and noise near its place rises for a tick; neither moves the average far, a fade does.
constexpr double kLevelWindows = 0.25;
constexpr double kHoldMean = 8;
constexpr double kConfirmMean = 9.0;
// Candidates elsewhere come from the displayed spectrum's log power averaged over half a
// window of fresh samples (and over three ticks at least, where a tick brings half a window):
// a weak carrier is taken there once the average stands kAcquireMean over the floor. Noise
// stands that high in one window now and then, in the average of several seldom.
constexpr double kAcquireWindows = 0.5;
constexpr double kAverageTicks = 3.0;
constexpr int kAcquireLooks = 2;
constexpr double kAcquireMean = 9.5;
constexpr double kAcquireAge = 0.5;  // [windows]
// A carrier that came into the window lately shows in the transform of the newest samples
// alone (CarrierSearch) well before the averaged spectrum can. Near the place of the last
// carrier that held for a whole window it is taken once that statistic reaches kNearDetect
// (noise alone reaches it in about one look of 400 there). Anywhere on the display it is
// taken once it reaches kFarDetect (about one look of 350 over the display's 205 bins) while
// that place shows under kNearAbsent over the same samples (else the carrier there has only
// dipped, and noise elsewhere would be taken for it), and when the exact fit lands within
// kFarLandBins of it. At the narrow scan widths a noise patch stays for many ticks, so for a
// window after it was found a carrier has to keep kYoungKeep of the statistic it was found
// with over the samples since: a carrier's grows as it fills the window, noise's falls as
// fresh samples come in. The searches run again once kSearchStep fresh samples have come in.
constexpr double kNearDetect = 9.0;
constexpr double kFarDetect = 14.0;
constexpr double kNearAbsent = 4.0;
constexpr double kYoungKeep = 0.85;
constexpr double kFarLandBins = 0.75;
// A strongest place on the display that reaches only kCandidateDetect (noise does in about one
// look of 20) is a candidate: once kVerifyWindows of fresh samples have come in (a tick at
// 80 Hz) it is looked at again as a place is after a fade, and taken when it reaches
// kNearDetect there; after kCandidateWindows it is given up.
constexpr double kCandidateDetect = 10.0;
constexpr double kVerifyWindows = 0.45;
constexpr double kCandidateWindows = 1.0;
// The fresh samples alone must also show it at kFreshDetect (noise does in one look of 150).
constexpr double kFreshDetect = 5.0;
constexpr double kSearchStep = kBins / 16.0;  // [sample]
// The thresholds above are for a carrier lost lately: it fades back or jumps within minutes,
// and is worth looking for with a noise rate of one look in a few hundred. Every look adds a
// chance for noise, though, and where nothing has held for long (a station off the air for
// hours, or a recording of noise alone) the looks mount up, a few thousand an hour at the wide
// scan widths: there a carrier is taken only on evidence noise reaches about twenty times
// less often. The lost carrier's place stays "home" for kAlertSeconds, and for kAlertWindows
// of fresh samples at least, after it last held; only a carrier that has held for
// kHomeWindows since it was taken makes a new home (noise taken for one seldom lasts so long,
// and would otherwise keep the lax thresholds for ever), one back at its home keeps it after a
// window.
constexpr double kAlertSeconds = 300.0;
constexpr double kAlertWindows = 4.0;
constexpr double kHomeWindows = 4.0;
struct Evidence {
  double far, candidate, near, fresh, acquireMean, confirm, youngKeep;
};
constexpr Evidence kAlert{kFarDetect, kCandidateDetect, kNearDetect, kFreshDetect, kAcquireMean,
                          kConfirmSnr, kYoungKeep};
constexpr Evidence kCold{18.0, 12.0, 12.0, 7.0, 11.0, 10.0, 1.0};
// [windows] How long a stronger carrier elsewhere must stand kReacquireRise above a followed
// one that holds.
constexpr double kRivalWindows = 1.0;
// [bin] How far the fit of a trusted carrier may land from where it was: noise moves a weak
// carrier's fit by about 0.1 bin from tick to tick, and a carrier far less than half a bin.
constexpr double kMotionBins = 0.5;
constexpr double kAnchorWindows = 1.0;
constexpr double kWeakMotionBins = 0.5;
// The bend: a carrier whose frequency bends within the window (a Doppler swing) has its
// transform's maximum not at the frequency of the window's centre but K(b)·(c·f'' + d·f'''')
// above it, c = (3N² - 7) / 120 samples² and d = N⁴ / 4480 samples⁴ the moments of the fit's
// kernel over the window, f'' and f'''' the frequency's derivatives there, and K(b) < 1 a factor
// for a carrier that also chirps by b bins a window (the maximum of a chirp under a cubic phase
// term; computed numerically, exact to 1e-5, 1/16 bin a window apart: steps of 1/4 left up to
// 4e-3 of the bend where K bends most).
constexpr double kBend = (3.0 * kBins * kBins - 7.0) / 120.0;
constexpr double kBend4 = static_cast<double>(kBins) * kBins * kBins * kBins / 4480.0;
constexpr double kBendStep = 0.0625;  // [bin a window]
constexpr std::array<double, 65> kBendFactor = {
    1.00000, 0.99994, 0.99976, 0.99945, 0.99902, 0.99847, 0.99779, 0.99698, 0.99605,
    0.99499, 0.99380, 0.99248, 0.99103, 0.98943, 0.98770, 0.98583, 0.98381, 0.98164,
    0.97932, 0.97685, 0.97421, 0.97141, 0.96844, 0.96529, 0.96196, 0.95844, 0.95472,
    0.95080, 0.94667, 0.94232, 0.93775, 0.93293, 0.92786, 0.92253, 0.91692, 0.91103,
    0.90483, 0.89831, 0.89145, 0.88423, 0.87663, 0.86863, 0.86021, 0.85132, 0.84195,
    0.83207, 0.82162, 0.81058, 0.79890, 0.78652, 0.77340, 0.75946, 0.74465, 0.72888,
    0.71206, 0.69409, 0.67487, 0.65425, 0.63211, 0.60825, 0.58249, 0.55460, 0.52430,
    0.49129, 0.45520};
// The rows are the frequency seen through that kernel; the frequency at the window's centre is
// the row less K·(c·r'' + (d - c²·K)·r''''), r'' and r'''' the rows' own derivatives at the row,
// from a polynomial of degree kBendDegree fitted to the followed carrier's rows of the last
// kBendWindows windows of fresh samples (kBendRows of them at most, evenly spread: the narrow
// scan widths give 65 rows a window that differ little). A shorter fit or a lower degree
// scatters more on steady tones (a cubic over half a window: 3 times a row's scatter) or misses
// more of a swing's bend.
constexpr int kBendDegree = 6;
constexpr int kBendRows = PeakTracker::kBendRows;
// Whether the carrier bends at all is seen from a cubic over the same rows, whose bend at the
// row scatters far less than the fit above (7 % of a row's scatter). Once that bend stands
// kBendSignificance times above its own scatter (from the rows' scatter and how far their
// windows overlap), the carrier counts as bending for kBendHold windows of fresh samples, which
// carries it through a swing's turns where its bend passes zero. A steady tone almost never
// shows it, and its rows stay as measured.
constexpr int kGateDegree = 3;
constexpr double kBendSignificance = 5.0;
constexpr double kBendHold = 4.0;  // [windows]
// [bin] A bend under this is left on the rows (a fifth of the error a moving carrier may have):
// at the high SNRs where the scatter above is smaller still, what the rows' noise model leaves
// out (the front end's filters colour the noise a little) once opened the gate on a steady tone
// at 2.5 Hz and 79 dB, and its rows then scattered 10 % more for four windows.
constexpr double kBendFloor = 2e-5;
// [dB] Below this the tracks of weak carriers scatter more than the bound says: no bend is
// taken off.
constexpr double kBendSnr = 15.0;

// How much of each tick's step goes into the drift the next tick's place is predicted with.
constexpr double kDriftWeight = 0.5;

}  // namespace

PeakEstimate PeakTracker::Measure(const BinLevels& levels, const SampleBlock& block,
                                  double CentreFreq, double SampleRate) {
  // The share of the window that is new since the last tick.
  const double share =
      SampleRate > 0.0 ? std::min(1.0, SampleRate * tickSeconds_ / kBins) : 1.0;
  const PeakSearch strongest = StrongestDisplayed(levels);
  const double binHz = SampleRate / kBins;
  // The followed carrier's place on the display; one off the display is searched for anew.
  const double at = carrier_ && SampleRate > 0.0
                        ? kCentreIndex + (*carrier_ - CentreFreq) * kBins / SampleRate
                        : -1.0;
  // A carrier that no longer holds is looked for at its place only while that is a home (it
  // held there for long, and lately): else the fit near it would follow noise, which the
  // fit's level confirms now and then, around the display.
  const bool following = carrier_ && carrierRate_ == SampleRate && at >= 0.0 &&
                         at <= kDisplayBins - 1 && (confirmed_ || home_);
  if (!following) {
    young_ = kBins;
    youngAge_ = kBins;
    home_.reset();
    carrier_.reset();
    confirmed_ = false;
    level_ = 0.0;
    anchor_.reset();
    drift_ = 0.0;
    times_.clear();
    history_.clear();
  }

  PeakEstimate held;
  bool holds = false;
  if (following) {
    // Where a trusted carrier should be by now, moving on as it moved over the last ticks.
    const double predicted = *carrier_ + (confirmed_ && level_ >= kSureSnr ? drift_ : 0.0);
    held = MeasurePeakFrom(levels, block, predicted, CentreFreq, SampleRate);
    held.Tracked = true;
    // A carrier found lately in the newest samples alone is read over those until the window
    // is full of it: over the whole window its level rises only as the square of its share.
    // For a window after it was found so it also has to keep most of the statistic it was
    // found with.
    double level = held.Snr;
    bool keeps = true;
    if (youngAge_ < kBins) {
      youngAge_ += SampleRate * tickSeconds_;
      const int length = static_cast<int>(std::min<double>(kBins, std::lround(young_ + youngAge_)));
      const double power = RecentPower(block, (held.PeakFreq - CentreFreq) / binHz, length,
                                       SampleNoise(held.NoiseLevel));
      keeps = power >= youngKeep_ * youngPower_;
      if (length < kBins)
        level = RecentLevel(block, (held.PeakFreq - CentreFreq) / binHz, length,
                            SampleNoise(held.NoiseLevel));
    }
    // A trusted carrier lands near there; one that was lost may be found again anywhere within
    // the fit's reach.
    // A weak carrier also stays near where it has been over the last window: noise beside its
    // place would otherwise draw a fading one off, a little every tick.
    const bool weak = level_ < kSureSnr;
    const bool consistent =
        level >= kHoldSnr && keeps &&
        (!confirmed_ || (std::abs(held.PeakFreq - predicted) <= kMotionBins * binHz &&
                         (!weak || !anchor_ || std::abs(held.PeakFreq - *anchor_) <= kWeakMotionBins * binHz)));
    const bool moved = !consistent && Moved(held, binHz, share);
    Follow(held, level, consistent || moved, share);
    holds = (consistent || moved) && confirmed_;
    held.Measured = holds;
    // A carrier that has held for a window since it was found is looked for at its place
    // when it is lost; noise taken for a carrier seldom lasts so long.
    heldFor_ = holds ? heldFor_ + SampleRate * tickSeconds_ : heldFor_;
    // Back at its home, a window of holding is enough to keep it.
    const bool atHome = home_ && anchor_ && std::abs(*anchor_ - *home_) <= kWeakMotionBins * binHz;
    if (holds && anchor_ && heldFor_ >= (atHome ? 1.0 : kHomeWindows) * kBins) {
      home_ = anchor_;
      homeAge_ = 0.0;
    } else if (home_) {
      homeAge_ += tickSeconds_;
      if (homeAge_ > std::max(kAlertSeconds, kAlertWindows * kBins / SampleRate)) home_.reset();
    }
    held.Tracked = !moved;
    Unbend(held, block, holds && !moved, SampleRate);
  }

  PeakEstimate found;
  bool fitted = false;
  const Evidence* need = &kAlert;  // what a carrier is taken on
  auto fitAt = [&](int index) {
    found = MeasurePeakAt(levels, block, index, CentreFreq, SampleRate);
    fitted = true;
  };
  const bool away = !following || std::abs(strongest.PeakIndex - at) > kTrackReach;
  bool take = false;
  int length = kBins;  // [sample] the newest samples a taken carrier was found in
  double power = 0.0;  // the statistic it was found with
  if (holds) {
    // While the followed carrier holds, only a clearly stronger one elsewhere, in place for a
    // whole window of fresh samples, is taken instead.
    averagedLooks_ = 0;
    candidate_.reset();
    searchFresh_ = kSearchStep;
    const bool rises =
        away && strongest.PeakLevel * kDecibelsPerBel - held.NoiseLevel >=
                    level_ + kReacquireRise * kDecibelsPerBel;
    if (!rises) {
      rival_.reset();
    } else {
      const bool same = rival_ && std::abs(*rival_ - strongest.PeakIndex) <= kTrackReach;
      rivalAge_ = same ? rivalAge_ + share : share;
      rival_ = strongest.PeakIndex;
      if (rivalAge_ >= kRivalWindows) {
        fitAt(strongest.PeakIndex);
        take = found.Snr >= level_ + kReacquireRise * kDecibelsPerBel;
      }
    }
    if (!take) return held;
  } else {
    rival_.reset();
    need = home_ ? &kAlert : &kCold;
    if (!following) fitAt(strongest.PeakIndex);
    const double floor = following ? held.NoiseLevel : found.NoiseLevel;
    if (away && strongest.PeakLevel * kDecibelsPerBel - floor >= kSureSnr - 2.0) {
      if (!fitted || found.PeakIndex != strongest.PeakIndex) fitAt(strongest.PeakIndex);
      take = found.Snr >= kSureSnr;
    }
    // A candidate: the strongest bin of the spectrum averaged over the fresh samples since the
    // followed carrier stopped holding (half a window at most), its own place left out. Noise
    // stands out in one window, rarely in the average of several; a carrier stays. Averaged only
    // here: while a carrier holds, the levels of every bin are not needed.
    const double weight =
        averagedLooks_ == 0 ? 1.0 : std::min(1.0 / kAverageTicks, share / kAcquireWindows);
    averagedAge_ = averagedLooks_ == 0 ? share : averagedAge_ + share;
    // Display index d shows bin d + 154 up to the centre, d - 102 from there on.
    constexpr int kFirstBin = kBins - kCentreIndex;
    for (int d = 0; d < kCentreIndex; ++d)
      averaged_[d] += weight * (std::max(levels[d + kFirstBin], kFloorLevel) - averaged_[d]);
    for (int d = kCentreIndex; d < kDisplayBins; ++d)
      averaged_[d] += weight * (std::max(levels[d - kCentreIndex], kFloorLevel) - averaged_[d]);
    ++averagedLooks_;
    const int skipFrom = following ? static_cast<int>(std::ceil(at - kTrackReach)) : kDisplayBins;
    const int skipTo = following ? static_cast<int>(std::floor(at + kTrackReach)) : kDisplayBins;
    int best = -1;
    double bestValue = kFloorLevel - 1.0;
    for (int d = 0; d < kDisplayBins; ++d) {
      if (d == skipFrom) d = skipTo + 1;
      if (d >= kDisplayBins) break;
      if (averaged_[d] > bestValue) {
        bestValue = averaged_[d];
        best = d;
      }
    }
    const double bestLevel = best >= 0 ? kDecibelsPerBel * averaged_[best] - floor : -1e9;
    if (!take && best >= 0 && averagedLooks_ >= kAcquireLooks &&
        averagedAge_ >= kAcquireAge && bestLevel >= need->acquireMean) {
      if (!fitted || std::abs(found.PeakIndex - best) > 1) fitAt(best);
      take = found.Snr >= need->confirm && std::abs(found.PeakIndex - best) <= kTrackReach;
    }
    // A carrier that came into the window lately: first near where the last one that held
    // was, then anywhere; looked for again once a few fresh samples have come in (at the
    // narrow scan widths a tick brings only a few, and the statistics barely move).
    searchFresh_ += SampleRate * tickSeconds_;
    candidateFresh_ += SampleRate * tickSeconds_;
    if (!take && searchFresh_ >= kSearchStep) {
      searchFresh_ = 0.0;
      const double noise = SampleNoise(floor);
      NearHit near;
      if (following && home_) {
        const double place = *home_;
        near = search_.Near(block, (place - CentreFreq) / binHz, noise);
        if (near.Power >= kNearDetect) {
          found = MeasurePeakFrom(levels, block, CentreFreq + near.Bin * binHz, CentreFreq,
                                  SampleRate);
          fitted = true;
          take = std::abs(found.PeakFreq - place) <= kWeakMotionBins * binHz;
          length = near.Length;
          power = near.Power;
        }
      }
      // A candidate seen earlier, looked at again once fresh samples have come in.
      if (!take && candidate_) {
        if (candidateFresh_ >= kVerifyWindows * kBins) {
          const NearHit again = search_.Near(block, (*candidate_ - CentreFreq) / binHz, noise);
          // The fresh samples alone must show it too: the older ones may hold the noise that
          // made the candidate.
          const int fresh = static_cast<int>(std::min<double>(kBins, candidateFresh_));
          if (again.Power >= need->near &&
              RecentPower(block, again.Bin, fresh, noise) >= need->fresh) {
            found = MeasurePeakFrom(levels, block, CentreFreq + again.Bin * binHz, CentreFreq,
                                    SampleRate);
            fitted = true;
            take = std::abs(found.PeakFreq - *candidate_) <= kFarLandBins * binHz;
            length = again.Length;
            power = again.Power;
          }
        }
        if (!take && candidateFresh_ >= kCandidateWindows * kBins) candidate_.reset();
      }
      // Where the lost carrier still shows over every length the display is searched over,
      // nothing found there could be taken or become a candidate.
      const bool dipped = std::all_of(kFarLengths.begin(), kFarLengths.end(),
                                      [&](int l) { return near.At(l) >= kNearAbsent; });
      if (!take && !dipped) {
        const SearchHit far = search_.Far(block, noise, need->candidate);
        // Not while the carrier lost lately still shows at its place over the same samples
        // (it has dipped, not gone): noise elsewhere would be taken for it.
        if (far.Power >= need->far && !(near.At(far.Length) >= kNearAbsent)) {
          const double there = CentreFreq + far.Bin * binHz;
          found = MeasurePeakFrom(levels, block, there, CentreFreq, SampleRate);
          fitted = true;
          take = std::abs(found.PeakFreq - there) <= kFarLandBins * binHz;
          length = far.Length;
          power = far.Power;
        } else if (far.Power >= need->candidate && !(near.At(far.Length) >= kNearAbsent) &&
                   !(candidate_ && std::abs(*candidate_ - CentreFreq - far.Bin * binHz) <=
                                       kFarLandBins * binHz)) {
          candidate_ = CentreFreq + far.Bin * binHz;
          candidateFresh_ = 0.0;
        }
      }
    }
  }
  if (!take) {
    if (following) return held;
    if (!fitted) fitAt(strongest.PeakIndex);
    found.Measured = false;
    return found;
  }
  candidate_.reset();
  heldFor_ = 0.0;
  carrier_ = found.PeakFreq;
  carrierRate_ = SampleRate;
  confirmed_ = true;
  young_ = length;
  youngAge_ = power > 0.0 ? 0.0 : kBins;
  youngPower_ = power;
  youngKeep_ = need->youngKeep;
  level_ = length < kBins ? RecentLevel(block, (found.PeakFreq - CentreFreq) / binHz, length,
                                        SampleNoise(found.NoiseLevel))
                          : found.Snr;
  anchor_ = found.PeakFreq;
  drift_ = 0.0;
  found.Tracked = false;
  found.Measured = true;
  times_.clear();
  history_.clear();
  StartRows(found, block, SampleRate);
  return found;
}

namespace {

// The weights that give, from values y at the points x (within -1 .. 1), the derivatives of
// order 1, 2 and 4 at x = 1 of the least-squares polynomial of degree `degree` (at most
// kBendDegree) through them: Σ w_j y_j. False when the points do not fix the polynomial.
bool EndWeights(std::span<const double> x, int degree, std::span<double> first,
                std::span<double> second, std::span<double> fourth) {
  constexpr int kMaxTerms = kBendDegree + 1;
  const int terms = degree + 1;
  std::array<double, 2 * kMaxTerms - 1> powers{};
  for (const double xj : x) {
    double p = 1.0;
    for (int k = 0; k < 2 * terms - 1; ++k, p *= xj) powers[k] += p;
  }
  // [normal equations | identity], inverted by Gauss-Jordan.
  std::array<std::array<double, 2 * kMaxTerms>, kMaxTerms> m{};
  for (int r = 0; r < terms; ++r) {
    for (int c = 0; c < terms; ++c) m[r][c] = powers[r + c];
    m[r][terms + r] = 1.0;
  }
  for (int c = 0; c < terms; ++c) {
    int pivot = c;
    for (int r = c + 1; r < terms; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    if (!(std::abs(m[c][c]) > 1e-12 * powers[0])) return false;
    const double d = m[c][c];
    for (int k = c; k < 2 * terms; ++k) m[c][k] /= d;
    for (int r = 0; r < terms; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = c; k < 2 * terms; ++k) m[r][k] -= f * m[c][k];
    }
  }
  // A derivative at x = 1 is Σ_k D_k a_k over the coefficients a = M⁻¹ Σ_j p(x_j) y_j, so
  // w_j = (D M⁻¹) · p(x_j).
  std::array<std::array<double, kMaxTerms>, 3> u{};
  for (int k = 1; k < terms; ++k) {
    const double d1 = k, d2 = k * (k - 1.0), d4 = d2 * (k - 2.0) * (k - 3.0);
    for (int l = 0; l < terms; ++l) {
      const double inverse = m[k][terms + l];
      u[0][l] += d1 * inverse;
      u[1][l] += d2 * inverse;
      u[2][l] += d4 * inverse;
    }
  }
  for (std::size_t j = 0; j < x.size(); ++j) {
    double p = 1.0;
    first[j] = second[j] = fourth[j] = 0.0;
    for (int l = 0; l < terms; ++l, p *= x[j]) {
      first[j] += u[0][l] * p;
      second[j] += u[1][l] * p;
      fourth[j] += u[2][l] * p;
    }
  }
  return true;
}

}  // namespace

bool PeakTracker::FitWeights::Make() {
  const auto xs = std::span(x).first(rows);
  // (The cubic's fourth derivative, nought, goes where the fit's comes next.)
  return EndWeights(xs, kGateDegree, std::span(gateFirst).first(rows),
                    std::span(gateSecond).first(rows), std::span(fourth).first(rows)) &&
         EndWeights(xs, kBendDegree, std::span(first).first(rows), std::span(second).first(rows),
                    std::span(fourth).first(rows));
}

namespace {

// The correlation of the errors of two rows whose windows lie `d` samples apart. A row's error
// is the noise's phase weighted by each sample's distance from its window's centre, so two rows
// share the terms of the samples both windows hold.
double RowCorrelation(double d) {
  const int lag = static_cast<int>(std::lround(std::abs(d)));
  if (lag >= kBins) return 0.0;
  constexpr double kMid = (kBins - 1) / 2.0;
  double shared = 0.0, all = 0.0;
  for (int n = 0; n < kBins; ++n) {
    all += (n - kMid) * (n - kMid);
    if (n >= lag) shared += (n - kMid) * (n - lag - kMid);
  }
  return shared / all;
}

// How many samples the ring moved between two ticks' blocks: the shift nearest to `expected`
// that lines the older block's newest samples (`oldRe`, `oldIm`, newest last) up with the newer
// block's. The live rings and a recording move by whatever came in, not by exactly a tick's
// worth.
std::optional<int> BlockShift(const std::array<double, kShiftChecked>& oldRe,
                              const std::array<double, kShiftChecked>& oldIm,
                              const SampleBlock& now, int expected) {
  constexpr int kLast = kBins - kShiftChecked;
  auto lines = [&](int shift) {
    for (int k = 0; k < kShiftChecked; ++k) {
      const int n = kBins - kShiftChecked + k - shift;
      if (oldRe[k] != now.Re[n] || oldIm[k] != now.Im[n]) return false;
    }
    return true;
  };
  expected = std::clamp(expected, 0, kLast);
  for (int d = 0; d <= kLast; ++d) {
    if (expected - d >= 0 && lines(expected - d)) return expected - d;
    if (d > 0 && expected + d <= kLast && lines(expected + d)) return expected + d;
    if (expected - d < 0 && expected + d > kLast) break;
  }
  return std::nullopt;
}

double BendFactor(double chirp) {
  const double x = std::abs(chirp) / kBendStep;
  const int k = std::min(static_cast<int>(x), static_cast<int>(kBendFactor.size()) - 2);
  return kBendFactor[k] + (x - k) * (kBendFactor[k + 1] - kBendFactor[k]);
}

// A row's scatter [bin] at the bound for a tone `snr` dB over the floor (a median, 1.6 dB under
// the noise's mean power in a bin), through the Hann window's noise bandwidth.
double RowScatter(double snr) {
  const double binSnr = std::pow(10.0, (snr - 1.6) / 10.0);
  const double sampleSnr = binSnr * 1.5 / kBins;
  const double n = kBins;
  return std::sqrt(6.0 / (sampleSnr * n * (n * n - 1.0))) * n / (2.0 * std::numbers::pi);
}

// The unwindowed transform of half the block, samples `first` .. `first` + 127, at f [bin from
// the centre frequency], taken about the half's middle sample, and its sums weighted by that
// distance v and by v²: Σ z e^{-iωv}, Σ v z e^{-iωv}, Σ v² z e^{-iωv}.
struct HalfSums {
  std::complex<double> a, d1, d2;
};
constexpr int kHalf = kBins / 2;
constexpr double kRadiansPerBin = 2.0 * std::numbers::pi / kBins;
HalfSums HalfTransform(const SampleBlock& block, int first, double f) {
  const double mid = first + (kHalf - 1) / 2.0;
  const double w = kRadiansPerBin * f;
  std::complex<double> turn = std::polar(1.0, w * (mid - first));
  const std::complex<double> step = std::polar(1.0, -w);
  HalfSums s;
  for (int n = first; n < first + kHalf; ++n) {
    const double v = n - mid;
    const std::complex<double> z = std::complex<double>(block.Re[n], block.Im[n]) * turn;
    s.a += z;
    s.d1 += v * z;
    s.d2 += v * v * z;
    turn *= step;
  }
  return s;
}

// The maximum [bin from the centre frequency] of the transform of half the block (from sample
// `first`) near `around`: Newton's steps from there, or, where they do not hold (or `search`),
// from the best of a grid a quarter bin apart within 1.25 bin of it.
std::optional<double> HalfMaximum(const SampleBlock& block, int first, double around,
                                  bool search) {
  // The power |X|² at f, and its first two derivatives in f.
  struct Power {
    double p, slope, curvature;
  };
  auto powerAt = [&](double f) {
    const HalfSums s = HalfTransform(block, first, f);
    // dX/df = -ik Σ v z e, d²X/df² = -k² Σ v² z e.
    const std::complex<double> d1 = std::complex<double>(0.0, -kRadiansPerBin) * s.d1;
    const std::complex<double> d2 = -kRadiansPerBin * kRadiansPerBin * s.d2;
    return Power{std::norm(s.a), 2.0 * std::real(std::conj(s.a) * d1),
                 2.0 * (std::norm(d1) + std::real(std::conj(s.a) * d2))};
  };
  constexpr double kGridStep = 0.25;  // [bin]
  constexpr int kGridSteps = 5;       // either side
  constexpr int kSteps = 10;
  constexpr double kTolerance = 1e-10;  // [bin]
  auto newton = [&](double f) -> std::optional<double> {
    const double start = f;
    for (int i = 0; i < kSteps; ++i) {
      const Power p = powerAt(f);
      if (!(p.curvature < 0.0)) return std::nullopt;
      const double step = -p.slope / p.curvature;
      f += step;
      if (!(std::abs(f - start) <= kGridStep)) return std::nullopt;
      if (std::abs(step) < kTolerance) return f;
    }
    return std::nullopt;
  };
  if (!search)
    if (const std::optional<double> f = newton(around)) return f;
  double f = around, best = -1.0;
  for (int s = -kGridSteps; s <= kGridSteps; ++s) {
    const double p = powerAt(around + s * kGridStep).p;
    if (p > best) {
      best = p;
      f = around + s * kGridStep;
    }
  }
  return newton(f);
}

// How well the block's halves must agree before its own bend is believed: the share of the
// halves' summed magnitudes their coherent sum at the row keeps (a step of phase between them
// lowers it; a swing keeps 0.99996), and how far their peaks' levels may differ beyond the
// noise's doing (a gap, a fade, the start of a sound; the demo's swing at 20 Hz: 0.4 %). A
// recording's first blocks after its device came back gave bends of 0.1 bin and more without.
constexpr double kBlockCoherence = 0.995;
constexpr double kBlockBalance = 0.01;
// The bend [bin] of a carrier at `f` [bin from the centre frequency], from the block itself: the
// maxima f1, f2 of its two halves' transforms lie at the frequency 64 samples either side of the
// centre, each with its own bend, so that f1 + f2 - 2f = f''·(64² + 2c'K(b/4) - 2cK(b)), c' the
// halves' c (their chirp is a quarter of the window's in their own, wider bins). Noiseless it
// leaves 2e-5 bin of the demo's swing at 20 Hz, but it scatters 3.4 times as much as a row.
// `chirp`: about how fast it chirps [bin a window], where the last rows tell.
std::optional<double> BlockBend(const SampleBlock& block, double f, std::optional<double> chirp,
                                double snr) {
  const double quarter = chirp.value_or(0.0) / 4.0;
  const std::optional<double> early = HalfMaximum(block, 0, f - quarter, !chirp);
  const std::optional<double> late = HalfMaximum(block, kBins / 2, f + quarter, !chirp);
  if (!early || !late) return std::nullopt;
  // The halves must hold one carrier of one strength that runs on in phase from one into the
  // other: a gap, a step of phase or level, or another carrier's leakage breaks that.
  const std::complex<double> x1 = HalfTransform(block, 0, f).a, x2 = HalfTransform(block, kHalf, f).a;
  const std::complex<double> whole = std::polar(1.0, kRadiansPerBin * f * kHalf / 2.0) * x1 +
                                     std::polar(1.0, -kRadiansPerBin * f * kHalf / 2.0) * x2;
  const double coherence = std::abs(whole) / (std::abs(x1) + std::abs(x2));
  // The halves' peaks, which differ by noise alone: each |X| by 1 / sqrt(2 · 128 · the samples'
  // SNR).
  const double balance =
      std::abs(HalfTransform(block, 0, *early).a) / std::abs(HalfTransform(block, kHalf, *late).a);
  const double sampleSnr = std::pow(10.0, (snr - 1.6) / 10.0) * 1.5 / kBins;
  const double levels = std::sqrt(2.0) / std::sqrt(2.0 * kHalf * sampleSnr);
  if (!(coherence >= kBlockCoherence) ||
      !(std::abs(balance - 1.0) <= kBlockBalance + kBendSignificance * levels))
    return std::nullopt;
  const double b = (*late - *early) * 2.0;  // [bin a window]: over half a window
  if (!(std::abs(b) <= kBendStep * (kBendFactor.size() - 1))) return std::nullopt;
  constexpr double kHalfBend = (3.0 * (kBins / 2) * (kBins / 2) - 7.0) / 120.0;
  constexpr double kApart = (kBins / 4.0) * (kBins / 4.0);
  const double k = BendFactor(b);
  const double spread = kApart + 2.0 * kHalfBend * BendFactor(b / 4.0) - 2.0 * kBend * k;
  return kBend * k * (*early + *late - 2.0 * f) / spread;
}
constexpr double kBlockBendScatter = 3.4;  // [rows' scatters]

// The rows a fit over the last `reach` samples uses: every `stride`-th from the newest, at most
// kBendRows; x their windows' places scaled to -1 .. 1 (the newest at 1).
int FitRows(const std::deque<double>& times, double reach, std::array<double, kBendRows>& x,
            std::array<int, kBendRows>& rows) {
  const int count = static_cast<int>(times.size());
  const int stride = (count + kBendRows - 1) / kBendRows;
  int m = 0;
  for (int j = count - 1; j >= 0 && m < kBendRows; j -= stride, ++m) {
    x[m] = 2.0 * (times[j] - times.back()) / reach + 1.0;
    rows[m] = j;
  }
  return m;
}

// How the fits scatter on a steady tone, for rows `perTick` samples apart over the last `reach`
// samples, from the rows' scatter and how far their windows overlap (rows' variances, in
// the fits' own units of x).
struct FitNoise {
  double gate = 0.0;   // the standard deviation of the cubic's second derivative at the row
  double cross = 0.0;  // the covariance of the first and second derivatives of the fit's polynomial
};
FitNoise FitNoiseOf(double perTick, double reach) {
  std::deque<double> times;
  for (int j = static_cast<int>(std::ceil(reach / perTick)); j >= 0; --j) times.push_back(-j * perTick);
  PeakTracker::FitWeights w;
  std::array<int, kBendRows> rows{};
  w.rows = FitRows(times, reach, w.x, rows);
  if (!w.Make()) return {};
  const auto& cubic2 = w.gateSecond;
  const auto& fit1 = w.first;
  const auto& fit2 = w.second;
  double gate = 0.0, cross = 0.0;
  for (int i = 0; i < w.rows; ++i)
    for (int j = 0; j < w.rows; ++j) {
      const double r = RowCorrelation(times[rows[i]] - times[rows[j]]);
      gate += cubic2[i] * cubic2[j] * r;
      cross += fit1[i] * fit2[j] * r;
    }
  return {std::sqrt(gate), cross};
}

// dK/db at a chirp of b bins a window.
double BendFactorSlope(double chirp) {
  const double x = std::abs(chirp) / kBendStep;
  const int k = std::min(static_cast<int>(x), static_cast<int>(kBendFactor.size()) - 2);
  return (chirp < 0.0 ? -1.0 : 1.0) * (kBendFactor[k + 1] - kBendFactor[k]) / kBendStep;
}

}  // namespace

void PeakTracker::Unbend(PeakEstimate& e, const SampleBlock& block, bool followed,
                         double SampleRate) {
  // The window's place in the stream [sample], from how far the ring moved since the last tick.
  const double perTick = SampleRate * tickSeconds_;  // [sample]
  const std::optional<int> shift =
      followed && lastBlock_
          ? BlockShift(lastRe_, lastIm_, block, static_cast<int>(std::lround(perTick)))
          : std::nullopt;
  std::copy(block.Re.end() - kShiftChecked, block.Re.end(), lastRe_.begin());
  std::copy(block.Im.end() - kShiftChecked, block.Im.end(), lastIm_.begin());
  lastBlock_ = true;
  const bool restart = !followed || !shift || (*shift == 0 && !times_.empty());
  if (restart) {
    times_.clear();
    history_.clear();
    bentAt_.reset();
    if (!followed) return;
  }
  sampleTime_ += shift.value_or(0);
  times_.push_back(sampleTime_);
  history_.push_back(e.PeakFreq);
  const double reach = std::max(kBendWindows * kBins, (kBendFewestRows - 1) * perTick);
  while (times_.size() > 1 && times_.back() - times_[1] >= reach) {
    times_.pop_front();
    history_.pop_front();
  }
  if (!(e.Snr >= kBendSnr)) return;
  if (!(times_.back() - times_.front() >= reach)) {
    // Until the fit has its rows, the block's own bend, where it stands out of its scatter; not
    // where the stream does not slide (blocks that do not follow on from each other, which the
    // fit never gets rows from either), where it would cost ten times the rest of the tick.
    if (!restart) {
      std::optional<double> chirp;  // [bin a window]
      if (const std::size_t last = history_.size() - 1; last >= 1)
        chirp = (history_[last] - history_[last - 1]) / (times_[last] - times_[last - 1]) /
                (SampleRate / kBins) * kBins;
      if (TakeBlockBend(e, block, SampleRate, chirp)) bentAt_ = sampleTime_;
    }
    return;
  }

  // The fits' weights for the rows' places, kept for the few patterns of places a stream
  // whose ticks are not whole numbers of samples goes through.
  std::array<double, kBendRows> x{};
  std::array<int, kBendRows> rows{};
  const int m = FitRows(times_, reach, x, rows);
  const FitWeights* found = nullptr;
  for (const FitWeights& c : weights_)
    if (c.valid && c.rows == m && std::equal(x.begin(), x.begin() + m, c.x.begin())) found = &c;
  if (!found) {
    FitWeights& w = weights_[nextWeights_];
    nextWeights_ = (nextWeights_ + 1) % static_cast<int>(weights_.size());
    w.rows = m;
    w.x = x;
    w.valid = w.Make();
    if (!w.valid) return;
    found = &w;
  }
  double y[kBendRows];
  for (int j = 0; j < found->rows; ++j) y[j] = history_[rows[j]] - history_.back();  // [Hz]
  auto apply = [&](const std::array<double, kBendRows>& weights) {
    double sum = 0.0;
    for (int j = 0; j < found->rows; ++j) sum += weights[j] * y[j];
    return sum;
  };
  const double scale = 2.0 / reach;  // d/dt over d/dx [1 / sample]
  const double binHz = SampleRate / kBins;
  // Does the carrier bend? The cubic's bend against its scatter on a steady tone.
  if (noisePerTick_ != perTick) {
    noisePerTick_ = perTick;
    const FitNoise noise = FitNoiseOf(perTick, reach);
    gateScatter_ = kBend * scale * scale * noise.gate;
    chirpBendCovariance_ = kBins * scale * kBend * scale * scale * noise.cross;
  }
  const double rowScatter = RowScatter(e.Snr);  // [bin]
  const double gateChirp = apply(found->gateFirst) * scale / binHz * kBins;  // [bin a window]
  const double gateBend =
      kBend * BendFactor(gateChirp) * apply(found->gateSecond) * scale * scale / binHz;
  if (std::abs(gateBend) > std::max(kBendSignificance * gateScatter_ * rowScatter, kBendFloor))
    bentAt_ = sampleTime_;
  if (!bentAt_ || sampleTime_ - *bentAt_ > kBendHold * kBins) return;

  const double chirp = apply(found->first) * scale / binHz * kBins;  // [bin a window]
  if (!(std::abs(chirp) <= kBendStep * (kBendFactor.size() - 1))) return;
  const double k = BendFactor(chirp);
  // The chirp and the curvature come from one fit and scatter together, so K of the fitted
  // chirp times the fitted curvature is off on average by dK/db times their covariance (where
  // K falls steeply, 1e-4 bin at 40 dB on the demo's swing at 20 Hz): that is taken off too.
  const double together = BendFactorSlope(chirp) * chirpBendCovariance_ * rowScatter * rowScatter;
  const double bend = k * (kBend * apply(found->second) * scale * scale +
                           (kBend4 - kBend * kBend * k) * apply(found->fourth) * std::pow(scale, 4)) -
                      together * binHz;  // [Hz]
  e.PeakFreq -= bend;
  e.Offset -= bend / binHz;
}

void PeakTracker::StartRows(PeakEstimate& e, const SampleBlock& block, double SampleRate) {
  std::copy(block.Re.end() - kShiftChecked, block.Re.end(), lastRe_.begin());
  std::copy(block.Im.end() - kShiftChecked, block.Im.end(), lastIm_.begin());
  lastBlock_ = true;
  bentAt_.reset();
  if (TakeBlockBend(e, block, SampleRate, std::nullopt)) bentAt_ = sampleTime_;
}

bool PeakTracker::TakeBlockBend(PeakEstimate& e, const SampleBlock& block, double SampleRate,
                                std::optional<double> chirp) {
  if (!e.Exact || !(e.Snr >= kBendSnr) || !(SampleRate > 0.0)) return false;
  const std::optional<double> bend =
      BlockBend(block, e.PeakIndex - kCentreIndex + e.Offset, chirp, e.Snr);
  if (!bend || !(std::abs(*bend) > std::max(kBendSignificance * kBlockBendScatter *
                                                RowScatter(e.Snr), kBendFloor)))
    return false;
  e.PeakFreq -= *bend * SampleRate / kBins;
  e.Offset -= *bend;
  return true;
}

bool PeakTracker::Moved(const PeakEstimate& e, double binHz, double share) {
  // Only a strong carrier: noise beside a weak one stands in one place as long at the narrow
  // scan widths, and a weak carrier that moved is found again from the whole display.
  if (!(e.Snr >= kSureSnr)) {
    movedTo_.reset();
    return false;
  }
  if (movedTo_ && std::abs(e.PeakFreq - *movedTo_) <= kMotionBins * binHz) {
    movedAge_ += share;
    ++movedLooks_;
  } else {
    movedAge_ = share;
    movedLooks_ = 1;
  }
  movedTo_ = e.PeakFreq;
  if (movedAge_ < kAcquireWindows || movedLooks_ < kAcquireLooks) return false;
  // Found there for long enough: the carrier has stepped, and is followed from there.
  carrier_ = e.PeakFreq;
  drift_ = 0.0;
  movedTo_.reset();
  return true;
}

void PeakTracker::Follow(const PeakEstimate& e, double level, bool consistent, double share) {
  // The carrier's level over the last quarter window: a weak carrier dips for a tick, noise
  // near its place rises for a tick; neither moves the average far.
  const double weight = std::min(1.0, share / kLevelWindows);
  level_ += weight * (std::max(level, 0.0) - level_);
  if (level_ < kHoldMean) confirmed_ = false;
  if (!consistent) return;
  movedTo_.reset();
  if (confirmed_) drift_ += kDriftWeight * (e.PeakFreq - *carrier_ - drift_);
  if (confirmed_ || e.Snr >= kConfirmSnr) carrier_ = e.PeakFreq;
  if (confirmed_) {
    const double w = std::min(1.0, share / kAnchorWindows);
    anchor_ = anchor_ ? *anchor_ + w * (e.PeakFreq - *anchor_) : e.PeakFreq;
  }
  if (level_ >= kConfirmMean) confirmed_ = true;
}

}  // namespace analysis
