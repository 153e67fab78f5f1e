// The station's setup kept from one station to the next, beside the single-device window's
// choices in the same INI file (ui/remembered_choices.h), under a group of its own.
#pragma once

#include <QString>

#include "line/run_words.h"

namespace brindle {

class StationMemory {
  public:
    // Keeps the setup in the INI file at path; with an empty path nothing is kept.
    explicit StationMemory(QString path);

    // What was kept, each part checked as the command line checks it: a rate not offered, a
    // halt-after count out of range or a malformed digest read as the default.
    RunWords load() const;
    // False when the file cannot be written.
    bool save(const RunWords& words) const;
    // Back to the defaults. False when the file cannot be written.
    bool forget() const;

  private:
    QString file_;
};

// words with what given names of the command line in place of the remembered.
RunWords given_over(RunWords remembered, const RunWords& words, const WordsGiven& given);

}  // namespace brindle
