#include "DemoPhrase.h"

#include <cmath>
#include <cstdint>

namespace quorvane::render
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;

// Two-pole resonator (constant peak gain) at a centre frequency with a bandwidth.
struct Resonator
{
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;

    void set (double frequency, double bandwidth, double rate)
    {
        const double r = std::exp (-M_PI * bandwidth / rate);
        a1 = 2.0 * r * std::cos (twoPi * frequency / rate);
        a2 = -r * r;
        gain = 1.0 - r;
    }

    double process (double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct Vowel
{
    double f1, f2, f3;
};

// Formant centres of a few sung vowels (Hz).
constexpr Vowel ah { 730, 1090, 2440 };
constexpr Vowel eh { 530, 1840, 2480 };
constexpr Vowel ee { 300, 2250, 3000 };
constexpr Vowel oh { 500, 850, 2500 };
constexpr Vowel oo { 330, 900, 2300 };

enum class Consonant { none, s, t, h };

struct Note
{
    double start, length; // seconds
    double midi;
    Vowel vowel;
    Consonant consonant;
};

// "Ah - say - see - so - sue ... oh": a small melody with rests in between.
constexpr Note phrase[] = {
    { 0.10, 0.70, 62, ah, Consonant::h },
    { 0.95, 0.45, 64, eh, Consonant::s },
    { 1.50, 0.45, 66, ee, Consonant::s },
    { 2.05, 0.90, 67, oh, Consonant::t },
    { 3.40, 0.40, 69, oo, Consonant::s },
    { 3.90, 1.30, 66, ah, Consonant::h },
};
constexpr double phraseLength = 5.6;

// Deterministic white noise in -1..1.
struct Noise
{
    std::uint32_t state = 0x9E3779B9u;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }
};
} // namespace

std::vector<float> synthesizeDemoPhrase (double rate)
{
    const auto frames = (std::size_t) (phraseLength * rate);
    std::vector<float> out (frames, 0.0f);
    Noise noise;

    for (const auto& note : phrase)
    {
        Resonator formants[3];
        formants[0].set (note.vowel.f1, 80, rate);
        formants[1].set (note.vowel.f2, 100, rate);
        formants[2].set (note.vowel.f3, 140, rate);
        Resonator hiss;
        hiss.set (note.consonant == Consonant::s ? 6500.0 : 3500.0, 3000.0, rate);

        const double f0 = 440.0 * std::pow (2.0, (note.midi - 69.0) / 12.0);
        const double consonantLength = note.consonant == Consonant::s ? 0.09 : note.consonant == Consonant::t ? 0.025 : 0.06;
        const auto first = (std::size_t) ((note.start - consonantLength) * rate);
        const auto last = std::min (frames, (std::size_t) ((note.start + note.length + 0.05) * rate));
        double phase = 0.0;

        for (std::size_t n = first; n < last; ++n)
        {
            const double t = (double) n / rate - note.start; // time from the vowel's onset
            double sample = 0.0;

            // Consonant: a short burst of filtered noise just before the vowel.
            if (t < 0.0 && note.consonant != Consonant::none)
            {
                const double x = -t / consonantLength; // 1 at the burst's start, 0 at the vowel
                const double envelope = std::sin (M_PI * (1.0 - x));
                const double level = note.consonant == Consonant::h ? 0.25 : 0.55;
                sample += level * envelope * hiss.process (noise.next()) * 6.0;
            }

            if (t >= 0.0 && t < note.length + 0.05)
            {
                // Vibrato that sets in after 200 ms, 5.6 Hz, up to a third of a semitone.
                const double depth = std::min (1.0, std::max (0.0, (t - 0.2) / 0.3)) * (1.0 / 3.0);
                const double f = f0 * std::pow (2.0, depth * std::sin (twoPi * 5.6 * t) / 12.0);
                phase += f / rate;
                phase -= std::floor (phase);

                // Glottal pulse: a rounded sawtooth with some breath.
                const double pulse = (2.0 * phase - 1.0) - 0.6 * std::sin (twoPi * phase) + 0.04 * noise.next();
                double voiced = formants[0].process (pulse) * 1.0 + formants[1].process (pulse) * 0.6
                                + formants[2].process (pulse) * 0.25;

                const double attack = std::min (1.0, t / 0.04);
                const double release = std::min (1.0, std::max (0.0, (note.length + 0.05 - t) / 0.12));
                sample += 1.4 * voiced * attack * release;
            }
            out[n] += (float) sample;
        }
    }

    // Normalise to a -3 dBFS peak.
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    if (peak > 0.0f)
        for (auto& x : out)
            x *= 0.7079f / peak;
    return out;
}

} // namespace quorvane::render
