#pragma once

// What the import sheet's failure step shows for an error of a scan or a run: a title chosen by the kind
// of error, the error's own sentence as the detail, and whether the failure is a refused permission to
// read the Notes app.

#include <QString>

#include <exception>

namespace vesk {

struct ImportFailureState {
    QString title;
    QString detail;
    bool isAutomationDenied = false;

    // `importerName` is put unchanged into the title of an error that says the source is not this
    // importer's ("That isn't a Notion export"). Any exception is taken; one that is not an ImportError
    // gives the general title.
    static ImportFailureState make(const std::exception& error, const QString& importerName);
    // For an exception of a type not derived from std::exception.
    static ImportFailureState unknown(const QString& importerName);

    friend bool operator==(const ImportFailureState&, const ImportFailureState&) = default;
};

} // namespace vesk
