/*
 * Reduces English words to a base form through a fixed order of checks. The order is: possessive
 * removal, the irregular table, short or listed words kept as they are, comparatives of listed
 * adjectives, then suffix rules for -ies, -ing, -ied, -ed and plural -s. restoreStem repairs the
 * stems that the -ing and -ed rules leave behind. words() splits text into tokens, and lemmas()
 * runs lemma on each of them. Every rule returns at once, so the first one that matches decides
 * the result.
 */
#include "core/lemmatizer.h"

#include <QHash>
#include <QSet>

namespace vigil::lemmatizer {

namespace {

const QHash<QString, QString>& irregular() {
    // Keys are lower-case. They are looked up before the three-letter cutoff, so short forms like
    // "am", "is" and "ran" still map.
    static const QHash<QString, QString> table = {
        {"am", "be"},          {"is", "be"},           {"are", "be"},         {"was", "be"},
        {"were", "be"},        {"been", "be"},         {"being", "be"},       {"has", "have"},
        {"had", "have"},       {"having", "have"},     {"does", "do"},        {"did", "do"},
        {"done", "do"},        {"doing", "do"},        {"goes", "go"},        {"went", "go"},
        {"gone", "go"},        {"going", "go"},        {"ran", "run"},        {"better", "good"},
        {"best", "good"},      {"worse", "bad"},       {"worst", "bad"},      {"froze", "freeze"},
        {"frozen", "freeze"},  {"freezing", "freeze"}, {"closing", "close"},  {"closed", "close"},
        {"changing", "change"}, {"changed", "change"}, {"using", "use"},      {"made", "make"},
        {"took", "take"},      {"taken", "take"},      {"saw", "see"},        {"seen", "see"},
        {"got", "get"},        {"gotten", "get"},      {"thought", "think"},  {"brought", "bring"},
        {"kept", "keep"},      {"felt", "feel"},       {"began", "begin"},    {"begun", "begin"},
        {"came", "come"},      {"dying", "die"},       {"lying", "lie"},      {"tying", "tie"},
        {"adding", "add"},     {"added", "add"},       {"caches", "cache"},   {"cpus", "cpu"},
        {"gpus", "gpu"},       {"children", "child"},  {"men", "man"},        {"women", "woman"},
        {"mice", "mouse"},     {"feet", "foot"},       {"teeth", "tooth"},    {"analyses", "analysis"},
        {"caused", "cause"},   {"causing", "cause"},   {"created", "create"}, {"creating", "create"},   {"wrote", "write"},    {"written", "write"},
        {"ate", "eat"},        {"eaten", "eat"},       {"knew", "know"},      {"known", "know"},
        {"grew", "grow"},      {"grown", "grow"},      {"drew", "draw"},      {"drawn", "draw"},
        {"left", "leave"},     {"lost", "lose"},       {"paid", "pay"},       {"said", "say"},
        {"sent", "send"},      {"spent", "spend"},     {"built", "build"},    {"bought", "buy"},
        {"caught", "catch"},   {"taught", "teach"},    {"held", "hold"},      {"told", "tell"},
        {"sold", "sell"},      {"found", "find"},      {"stood", "stand"},    {"understood", "understand"},
    };
    return table;
}

// Words that look inflected but are base forms.
const QSet<QString>& keepAsIs() {
    // Consulted only after the irregular table. It stops the suffix rules from, for example,
    // cutting "-ing" from "morning" or "-s" from "series".
    static const QSet<QString> words = {
        "nothing", "something", "anything", "everything", "morning", "evening", "during", "ceiling",
        "pudding", "wedding",   "lightning", "awning",    "always",  "perhaps", "news",   "lens",
        "series",  "species",   "physics",   "macos",     "hundred", "sacred",  "naked",  "wicked",
        "kindred", "indeed",    "whereas",   "yes",       "thus",    "various", "previous", "famous",
        "serious", "obvious",   "gas",       "bus",       "plus",    "minus",   "bias",   "atlas",
        "canvas",  "alias",     "christmas", "ios",       "sometimes", "lots",  "less",   "unless",
    };
    return words;
}

// Adjectives whose comparative (-er) and superlative (-est) forms are reduced.
const QSet<QString>& adjectives() {
    // Listed words are returned unchanged, and reduceComparative only accepts a base that is
    // listed here. So "faster" becomes "fast", while "computer" and "user" fall through and keep
    // their -er.
    static const QSet<QString> words = {
        "hot",    "big",    "fat",    "thin",   "wet",    "sad",    "mad",    "red",    "dim",    "slim",
        "flat",   "slow",   "fast",   "high",   "low",    "cool",   "warm",   "cold",   "quick",  "long",
        "short",  "new",    "old",    "hard",   "soft",   "loud",   "quiet",  "great",  "small",  "large",
        "cheap",  "strong", "weak",   "light",  "dark",   "clean",  "smart",  "deep",   "heavy",  "busy",
        "easy",   "noisy",  "laggy",  "safe",   "late",   "close",  "fine",   "nice",   "wide",   "tight",
        "loose",  "few",    "full",   "rich",   "poor",   "young",  "tall",   "bright", "fresh",  "early",
        "dirty",  "hungry", "happy",  "simple", "stable", "free",   "sure",   "rare",   "tiny",   "pretty",
        "lazy",   "crazy",  "steady", "speedy", "snappy", "tough",  "weird",  "calm",   "mild",   "harsh",
        "sharp",  "dense",  "lean",   "thick",  "smooth", "choppy", "sluggish", "low",  "near",
    };
    return words;
}

// 'y' does not count as a vowel here; hasVowel adds it on its own.
bool isVowel(QChar c) {
    return c == QLatin1Char('a') || c == QLatin1Char('e') || c == QLatin1Char('i') || c == QLatin1Char('o') ||
           c == QLatin1Char('u');
}

// Only letters can be consonants, so digits and apostrophes never match.
bool isConsonant(QChar c) { return c.isLetter() && !isVowel(c); }

bool hasVowel(const QString& s) {
    // Counting 'y' lets "flying" reduce to "fly". "bring" keeps its -ing because its stem "br" has
    // no vowel.
    for (QChar c : s)
        if (isVowel(c) || c == QLatin1Char('y')) return true;
    return false;
}

// The base of an -ing or -ed stem: undoubles a final consonant and restores a
// dropped final e where the spelling calls for it.
QString restoreStem(const QString& stem) {
    const qsizetype n = stem.size();
    // Doubled l, s, f and z stay doubled: "passed" keeps the stem "pass" and "filling" keeps
    // "fill".
    if (n >= 3 && stem[n - 1] == stem[n - 2] && isConsonant(stem[n - 1]) &&
        !QStringLiteral("lsfz").contains(stem[n - 1]))
        return stem.left(n - 1);  // stopp -> stop, lagg -> lag, runn -> run
    if (stem.endsWith(QLatin1Char('v')) || stem.endsWith(QLatin1String("iz")) || stem.endsWith(QLatin1String("yz")) ||
        stem.endsWith(QLatin1Char('c')))
        return stem + QLatin1Char('e');  // sav -> save, optimiz -> optimize, reduc -> reduce
    if (n >= 3 && (stem.endsWith(QLatin1String("rg")) || stem.endsWith(QLatin1String("dg")) ||
                   stem.endsWith(QLatin1String("lg"))))
        return stem + QLatin1Char('e');  // charg -> charge, judg -> judge
    // The letter before -at, -ut or -ur must be a consonant. So "heated" stays "heat", because the
    // stem "heat" has a vowel in that position.
    if (n >= 4 && (stem.endsWith(QLatin1String("at")) || stem.endsWith(QLatin1String("ut")) ||
                   stem.endsWith(QLatin1String("ur"))) &&
        isConsonant(stem[n - 3]))
        return stem + QLatin1Char('e');  // updat -> update, comput -> compute, configur -> configure
    // Example: in "pleas" the two letters before the final s are the vowels e and a, which gives
    // "please".
    if (n >= 4 && stem.endsWith(QLatin1Char('s')) && isVowel(stem[n - 2]) && isVowel(stem[n - 3]))
        return stem + QLatin1Char('e');  // pleas -> please, increas -> increase
    // A consonant-vowel-consonant stem ending in w, x or y gets no e: "fixed" gives "fix", not
    // "fixe".
    if (n == 3 && isConsonant(stem[0]) && isVowel(stem[1]) && isConsonant(stem[2]) &&
        !QStringLiteral("wxy").contains(stem[2]))
        return stem + QLatin1Char('e');  // mak -> make, cod -> code
    // Example: "used" has the stem "us", a vowel then a consonant, so it gives "use".
    if (n == 2 && isVowel(stem[0]) && isConsonant(stem[1])) return stem + QLatin1Char('e');  // us -> use
    return stem;
}

std::optional<QString> reduceComparative(const QString& w) {
    for (const QLatin1String suffix : {QLatin1String("est"), QLatin1String("er")}) {
        // The stem must keep at least two letters. Example: in "hotter" the suffix "er" leaves
        // "hott"; the doubled t is dropped and "hot" is listed, so the result is "hot".
        if (!w.endsWith(suffix) || w.size() < suffix.size() + 2) continue;
        const QString stem = w.left(w.size() - suffix.size());
        const qsizetype n = stem.size();
        if (adjectives().contains(stem)) return stem;  // slower -> slow
        if (n >= 3 && stem[n - 1] == stem[n - 2] && adjectives().contains(stem.left(n - 1)))
            return stem.left(n - 1);  // hotter -> hot
        if (adjectives().contains(stem + QLatin1Char('e'))) return stem + QLatin1Char('e');  // larger -> large
        if (stem.endsWith(QLatin1Char('i'))) {
            // Example: "heavier" leaves "heavi"; the i becomes y, and "heavy" is listed.
            const QString y = stem.left(n - 1) + QLatin1Char('y');
            if (adjectives().contains(y)) return y;  // heavier -> heavy
        }
    }
    return std::nullopt;
}

}  // namespace

QStringList words(const QString& text) {
    // Letters, digits and combining marks build a word, and apostrophes join a word only once it
    // has started. So "'don’t' stop" gives "don't" and "stop": the leading apostrophe is skipped
    // and the trailing one is chopped.
    QStringList out;
    QString current;
    auto flush = [&] {
        // Inner apostrophes stay; one at either end does not belong to the word.
        while (!current.isEmpty() && current.back() == QLatin1Char('\'')) current.chop(1);
        if (!current.isEmpty()) out.append(current);
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // The typographic right single quote is treated as a plain apostrophe.
        if (c == QChar(0x2019)) c = QLatin1Char('\'');
        if (c.isLetterOrNumber() || c.isMark()) {
            current.append(c);
        } else if (c == QLatin1Char('\'') && !current.isEmpty()) {
            current.append(c);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

QString lemma(const QString& word) {
    QString w = word.toLower();
    // Possessives lose their "'s" first, so "system's" is looked up as "system".
    if (w.endsWith(QLatin1String("'s"))) w.chop(2);  // possessive
    if (auto it = irregular().find(w); it != irregular().end()) return it.value();
    // Words of three letters or fewer come back as they are, once the irregular table has had its
    // turn.
    if (w.size() <= 3 || keepAsIs().contains(w) || adjectives().contains(w)) return w;
    // Any character that is not a letter or an apostrophe stops all suffix rules. For example,
    // "cpu2s" comes back unchanged.
    for (QChar c : w)
        if (!c.isLetter() && c != QLatin1Char('\'')) return w;  // numbers, versions, names with digits

    if (auto base = reduceComparative(w)) return *base;

    // The length guard leaves four-letter words such as "ties" to the plain -s rule, which gives
    // "tie". "batteries" becomes "battery".
    if (w.endsWith(QLatin1String("ies")) && w.size() > 4) return w.left(w.size() - 3) + QLatin1Char('y');

    if (w.endsWith(QLatin1String("ing"))) {
        const QString stem = w.left(w.size() - 3);
        // The stem must have two or more letters and contain a vowel, so "king" and "string" stay
        // as they are.
        if (stem.size() >= 2 && hasVowel(stem)) return restoreStem(stem);
        return w;
    }

    // Example: "copied" becomes "copy".
    if (w.endsWith(QLatin1String("ied")) && w.size() > 4) return w.left(w.size() - 3) + QLatin1Char('y');
    if (w.endsWith(QLatin1String("ed"))) {
        // Words ending in -eed are left whole, so "speed" keeps its d.
        if (w.endsWith(QLatin1String("eed"))) return w;  // need, speed, proceed
        const QString stem = w.left(w.size() - 2);
        if (stem.size() >= 2 && hasVowel(stem)) return restoreStem(stem);
        return w;
    }

    // Only sibilant endings drop "es": "boxes" gives "box" and "classes" gives "class".
    if (w.endsWith(QLatin1String("sses")) || w.endsWith(QLatin1String("xes")) || w.endsWith(QLatin1String("ches")) ||
        w.endsWith(QLatin1String("shes")) || w.endsWith(QLatin1String("zzes")))
        return w.left(w.size() - 2);  // processes -> process, fixes -> fix
    // Endings in -ss, -us and -is are kept, so "class", "status" and "analysis" are not cut.
    if (w.endsWith(QLatin1Char('s')) && !w.endsWith(QLatin1String("ss")) && !w.endsWith(QLatin1String("us")) &&
        !w.endsWith(QLatin1String("is")))
        return w.left(w.size() - 1);  // temperatures -> temperature, fans -> fan
    return w;
}

QStringList lemmas(const QString& text) {
    QStringList out;
    for (const QString& word : words(text)) out.append(lemma(word));
    return out;
}

}  // namespace vigil::lemmatizer
