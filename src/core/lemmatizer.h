#pragma once
// A small rule-based English lemmatizer: maps the inflected forms of ordinary
// words to their base form (plurals, -ing and -ed forms with consonant
// doubling, comparatives and superlatives of common adjectives, a table of
// irregular forms). Words it does not recognise come back lower-cased.
#include <QString>
#include <QStringList>

namespace vigil::lemmatizer {

// The words of a text in order; punctuation and whitespace are left out.
// A word is a run of letters and digits, with inner apostrophes kept.
QStringList words(const QString& text);

// The base form of one word, lower-cased.
QString lemma(const QString& word);

// lemma() of every word of the text, in word order.
QStringList lemmas(const QString& text);

}  // namespace vigil::lemmatizer
