#pragma once
// The three cue tones, synthesised sample by sample: 32-bit float, mono, 44100 Hz.
#include <vector>

namespace quillon::feedback {

enum class Cue { recordingStarted, processingStarted, error };

namespace CueTones {

inline constexpr int sampleRate = 44100;
// The factor applied to every synthesised sample.
inline constexpr float volume = 0.38f;

enum class Wave { sine, triangle };

// Seconds to samples, truncated towards zero.
int samplesFor(double seconds);
// Adds a tone gliding exponentially from f0 to f1 Hz, with an 18 % rise and a 30 % fall.
void addTone(std::vector<float>& buffer, double start, double length, Wave wave, double f0, double f1,
             double amplitude);
// Adds noise from a generator seeded afresh, so every noise segment sounds the same.
void addNoise(std::vector<float>& buffer, double start, double length, double amplitude);
// The whole cue.
std::vector<float> toneBuffer(Cue cue);

}  // namespace CueTones
}  // namespace quillon::feedback
