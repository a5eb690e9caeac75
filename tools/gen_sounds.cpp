// Synthesises the game's sounds as 16-bit mono WAV files:
//   gen_sounds OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

double noteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Adds a voice at `start` seconds. The buffer wraps when `loop` is set, so
// that tails ringing past the end sound at the start of the next pass.
template <class Voice>
void add(Buffer& b, double start, double length, double gain, Voice voice, bool loop = false) {
  size_t first = size_t(start * kRate), n = size_t(length * kRate);
  for (size_t i = 0; i < n; ++i) {
    size_t at = first + i;
    if (at >= b.size()) {
      if (!loop) break;
      at %= b.size();
    }
    b[at] += gain * voice(double(i) / kRate);
  }
}

// Bell: a sine with an inharmonic partial, fast attack, exponential decay.
auto bell(double hz, double decay) {
  return [=](double t) {
    double env = std::min(1.0, t / 0.003) * std::exp(-t / decay);
    return env * (std::sin(2 * kPi * hz * t) + 0.35 * std::sin(2 * kPi * hz * 2.76 * t) * std::exp(-t / (decay * 0.4)));
  };
}

// Plucked tone: a few harmonics that fade faster the higher they are.
auto pluck(double hz, double decay) {
  return [=](double t) {
    double v = 0;
    for (int k = 1; k <= 5; ++k) v += std::sin(2 * kPi * hz * k * t) * std::exp(-t * k / decay) / k;
    return std::min(1.0, t / 0.004) * v;
  };
}

// Brass-like: band-limited sawtooth swelling in, with a gentle vibrato.
auto brass(double hz, double length) {
  return [=](double t) {
    double f = hz * (1 + 0.004 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, t / 0.3));
    double v = 0;
    for (int k = 1; k <= 8; ++k) v += std::sin(2 * kPi * f * k * t) / k * std::exp(-0.15 * k);
    double env = std::min(1.0, t / 0.04) * std::min(1.0, (length - t) / 0.15);
    return std::max(0.0, env) * v;
  };
}

auto noiseBurst(double decay, unsigned seed) {
  return [=, gen = std::mt19937(seed), prev = 0.0](double t) mutable {
    double white = std::uniform_real_distribution<double>(-1, 1)(gen);
    double bright = white - prev;  // differenced noise: a crisp, hat-like tick
    prev = white;
    return bright * std::exp(-t / decay);
  };
}

Buffer buzz() {
  Buffer b(size_t(0.42 * kRate));
  add(b, 0, 0.42, 1, [](double t) {
    double env = std::min(1.0, t / 0.01) * std::min(1.0, (0.42 - t) / 0.06);
    double saw = 0;
    for (int k = 1; k <= 12; ++k) saw += std::sin(2 * kPi * 98 * k * t) / k + 0.6 * std::sin(2 * kPi * 104 * k * t) / k;
    return env * saw * (0.75 + 0.25 * std::sin(2 * kPi * 18 * t));
  });
  return b;
}

Buffer quip() {
  Buffer b(size_t(0.16 * kRate));
  add(b, 0, 0.16, 1, [](double t) {
    double phase = 2 * kPi * (880 * t + 0.5 * 2400 * t * t);  // a quick rising chirp
    return std::min(1.0, t / 0.002) * std::exp(-t / 0.045) * std::sin(phase);
  });
  add(b, 0, 0.01, 0.3, noiseBurst(0.002, 7));
  return b;
}

Buffer goodSubmit() {
  Buffer b(size_t(0.8 * kRate));
  add(b, 0, 0.8, 0.8, bell(noteHz(88), 0.25));
  add(b, 0.09, 0.71, 0.8, bell(noteHz(95), 0.3));
  return b;
}

Buffer success() {
  Buffer b(size_t(1.9 * kRate));
  const int run[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i) add(b, i * 0.11, 1.2, 0.7, pluck(noteHz(run[i]), 0.35));
  for (int n : {72, 76, 79, 84, 88}) add(b, 0.5, 1.4, 0.45, bell(noteHz(n), 0.45));
  return b;
}

Buffer tada() {
  Buffer b(size_t(1.5 * kRate));
  for (int n : {67, 71, 74}) add(b, 0, 0.16, 0.5, brass(noteHz(n), 0.16));
  for (int n : {72, 76, 79, 84}) add(b, 0.2, 1.25, 0.45, brass(noteHz(n), 1.25));
  add(b, 0.2, 1.2, 0.25, bell(noteHz(96), 0.4));
  return b;
}

// A tile taken up: a soft, short rising knock.
Buffer pickUp() {
  Buffer b(size_t(0.07 * kRate));
  add(b, 0, 0.07, 1, [](double t) {
    double phase = 2 * kPi * (520 * t + 0.5 * 3000 * t * t);
    return std::min(1.0, t / 0.002) * std::exp(-t / 0.018) * std::sin(phase);
  });
  return b;
}

// A tile set down: a lower wooden click.
Buffer drop() {
  Buffer b(size_t(0.09 * kRate));
  add(b, 0, 0.09, 1, pluck(noteHz(57), 0.02));
  add(b, 0, 0.01, 0.4, noiseBurst(0.0015, 11));
  return b;
}

// The last seconds of the clock: one dry tick each.
Buffer tick() {
  Buffer b(size_t(0.05 * kRate));
  add(b, 0, 0.05, 1, bell(noteHz(100), 0.012));
  add(b, 0, 0.006, 0.5, noiseBurst(0.001, 5));
  return b;
}

// A long word or every letter placed: a quick sparkling run upwards.
Buffer flourish() {
  Buffer b(size_t(0.9 * kRate));
  const int run[] = {79, 84, 88, 91, 96};
  for (int i = 0; i < 5; ++i) add(b, i * 0.06, 0.6, 0.6, bell(noteHz(run[i]), 0.18));
  return b;
}

// The clock ran out: two falling brass notes.
Buffer timeUp() {
  Buffer b(size_t(0.9 * kRate));
  add(b, 0, 0.3, 0.6, brass(noteHz(67), 0.3));
  add(b, 0.3, 0.6, 0.6, brass(noteHz(60), 0.6));
  return b;
}

// The closing music: eight seconds at 120 beats a minute that loop without a
// seam, a ticking clock over a minor bass line and a restless arpeggio.
Buffer closingMusic() {
  const double beat = 0.5;
  Buffer b(size_t(16 * beat * kRate));
  const int bass[4][4] = {{45, 45, 48, 45}, {43, 43, 47, 43}, {41, 41, 45, 41}, {40, 40, 44, 40}};
  const int chord[4][3] = {{57, 60, 64}, {55, 59, 62}, {53, 57, 60}, {52, 56, 59}};
  for (int bar = 0; bar < 4; ++bar)
    for (int q = 0; q < 4; ++q) {
      double t = (bar * 4 + q) * beat;
      add(b, t, beat * 0.95, 0.55, pluck(noteHz(bass[bar][q]), 0.25), true);
      add(b, t, 0.05, q % 2 ? 0.25 : 0.4, noiseBurst(q % 2 ? 0.008 : 0.015, unsigned(bar * 4 + q)), true);
      for (int s = 0; s < 4; ++s)
        add(b, t + s * beat / 4, 0.3, 0.14, pluck(noteHz(chord[bar][(q + s) % 3] + 12), 0.08), true);
    }
  return b;
}

// Scales to the peak level; one-shot sounds end with a short fade so that
// they stop without a click, loops are left whole.
bool writeWav(const std::string& path, Buffer b, double peak, bool loop) {
  double max = 0;
  for (double v : b) max = std::max(max, std::fabs(v));
  if (max > 0)
    for (double& v : b) v *= peak / max;
  size_t fade = loop ? 0 : std::min(b.size(), size_t(0.01 * kRate));
  for (size_t i = 0; i < fade; ++i) b[b.size() - 1 - i] *= double(i) / fade;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [f](uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(int(v >> (8 * i)) & 255, f); };
  auto u16 = [f](uint16_t v) { std::fputc(v & 255, f), std::fputc(v >> 8, f); };
  uint32_t data = uint32_t(b.size() * 2);
  std::fwrite("RIFF", 1, 4, f), u32(36 + data), std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
  std::fwrite("data", 1, 4, f), u32(data);
  for (double v : b) u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_sounds OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  struct Sound { const char* name; Buffer samples; double peak; bool loop; };
  const Sound sounds[] = {{"bzzzz.wav", buzz(), 0.7, false},
                          {"quip.wav", quip(), 0.6, false},
                          {"goodSubmit.wav", goodSubmit(), 0.6, false},
                          {"Success.wav", success(), 0.7, false},
                          {"tada.wav", tada(), 0.7, false},
                          {"QPMmusic.wav", closingMusic(), 0.5, true},
                          {"pickUp.wav", pickUp(), 0.4, false},
                          {"drop.wav", drop(), 0.5, false},
                          {"tick.wav", tick(), 0.5, false},
                          {"flourish.wav", flourish(), 0.6, false},
                          {"timeUp.wav", timeUp(), 0.7, false}};
  int failures = 0;
  for (const Sound& s : sounds)
    if (!writeWav(dir + "/" + s.name, s.samples, s.peak, s.loop)) {
      std::fprintf(stderr, "gen_sounds: cannot write %s\n", s.name);
      ++failures;
    }
  std::printf("gen_sounds: %d sounds in %s\n", int(std::size(sounds)) - failures, dir.c_str());
  return failures ? 1 : 0;
}
