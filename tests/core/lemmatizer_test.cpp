/*
 * Checks the small English lemmatizer. `lemma` lower-cases a word and strips regular inflections:
 * plurals, -ing and -ed with doubled consonants and restored silent e, -er and -est, and y turned
 * to i. It maps irregular forms through a fixed list, and leaves alone words that only end like
 * inflections, digits included. `words` splits text on whitespace and punctuation while keeping
 * inner apostrophes, and `lemmas` applies `lemma` to each of those words.
 */
#include <gtest/gtest.h>

#include "core/lemmatizer.h"
#include "support/qt_printers.h"

using namespace vigil;

// Each row pairs a word with its expected base form. Lower-casing is part of the result, so CPUs
// yields cpu and Temperature yields temperature.
TEST(Lemmatizer, BaseForms) {
    const struct {
        const char* word;
        const char* lemma;
    } cases[] = {
        // plurals
        {"temperatures", "temperature"}, {"fans", "fan"}, {"batteries", "battery"}, {"memories", "memory"},
        {"networks", "network"}, {"processes", "process"}, {"fixes", "fix"}, {"matches", "match"},
        {"sizes", "size"}, {"caches", "cache"}, {"photos", "photo"}, {"CPUs", "cpu"},
        // -ing and -ed, with consonant doubling and the silent e
        {"draining", "drain"}, {"drained", "drain"}, {"drains", "drain"}, {"lagging", "lag"}, {"lagged", "lag"},
        {"running", "run"}, {"stopped", "stop"}, {"slowing", "slow"}, {"slowed", "slow"}, {"heating", "heat"},
        {"powered", "power"}, {"networking", "network"}, {"making", "make"}, {"using", "use"}, {"used", "use"},
        {"coding", "code"}, {"updated", "update"}, {"charging", "charge"}, {"optimizing", "optimize"},
        {"saving", "save"}, {"tried", "try"}, {"falling", "fall"}, {"passed", "pass"}, {"freezing", "freeze"},
        // comparatives and superlatives
        {"hotter", "hot"}, {"hottest", "hot"}, {"slower", "slow"}, {"slowest", "slow"}, {"faster", "fast"},
        {"bigger", "big"}, {"larger", "large"}, {"heavier", "heavy"}, {"busier", "busy"}, {"better", "good"},
        {"worse", "bad"},
        // irregular forms
        {"is", "be"}, {"was", "be"}, {"has", "have"}, {"did", "do"}, {"ran", "run"},
        // words that only look inflected
        {"thing", "thing"}, {"bring", "bring"}, {"nothing", "nothing"}, {"during", "during"}, {"process", "process"},
        {"status", "status"}, {"analysis", "analysis"}, {"power", "power"}, {"user", "user"}, {"server", "server"},
        {"need", "need"}, {"speed", "speed"}, {"always", "always"}, {"this", "this"}, {"hot", "hot"},
        {"fan", "fan"}, {"privacy", "privacy"}, {"laggy", "laggy"}, {"m3", "m3"}, {"11434", "11434"},
        // case and possessives
        {"Temperature", "temperature"}, {"MAC's", "mac"}, {"Battery", "battery"},
    };
    // The failure message names the input word, so a broken row is easy to find in the long table.
    for (const auto& c : cases) EXPECT_EQ(lemmatizer::lemma(QString::fromUtf8(c.word)), QString(c.lemma)) << c.word;
}

TEST(Lemmatizer, WordsLeaveOutPunctuationAndWhitespace) {
    // Surrounding spaces and the trailing ?! are dropped, while the apostrophe inside Mac's stays
    // part of the word and the original case is kept.
    EXPECT_EQ(lemmatizer::words(QStringLiteral("  Why is my Mac's fan so loud?!  ")),
              (QStringList{"Why", "is", "my", "Mac's", "fan", "so", "loud"}));
    // A curly apostrophe becomes a straight one inside don't. The dash splits words like
    // whitespace, and single quotes around a word are stripped.
    EXPECT_EQ(lemmatizer::words(QStringLiteral("don’t—lag, please... 'quoted'")),
              (QStringList{"don't", "lag", "please", "quoted"}));
    EXPECT_TRUE(lemmatizer::words(QString()).isEmpty());
    // Text made only of spaces and punctuation yields no words at all.
    EXPECT_TRUE(lemmatizer::words(QStringLiteral(" ?! ... ")).isEmpty());
    // Words first, then each lemma: Batteries becomes battery, draining becomes drain, spinning
    // becomes spin, and the comma vanishes.
    EXPECT_EQ(lemmatizer::lemmas(QStringLiteral("Batteries draining, fans spinning")),
              (QStringList{"battery", "drain", "fan", "spin"}));
}
