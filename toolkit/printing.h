#pragma once

class QString;
class QTextDocument;
class QWidget;

namespace torvane::toolkit {

/// Prints an image of screen's client area (all of it when the screen scrolls) to the default
/// printer at 300 dpi, scaled to fit the page (turned landscape for a wide screen).
///
/// With no printer installed it says so and offers to save a PDF instead, asking for its name
/// (".pdf" is added when missing); a No or a cancel prints nothing. Throws torvane::Error when
/// printing or writing the PDF fails.
void printScreen(QWidget *screen);

/// Prints document to the default printer on pages of its own (A4 or the printer's paper), with
/// the page's number at the foot of each page; title names the print job.
///
/// With no printer installed it offers to save a PDF instead, as printScreen() does. Throws
/// torvane::Error when printing or writing the PDF fails.
void printDocument(QWidget *parent, const QTextDocument &document, const QString &title);

/// Asks for a PDF file's name in the file-save dialog (".pdf" is added when missing) and writes
/// document into it as printDocument() prints it; a cancel writes nothing. Throws
/// torvane::Error when the file cannot be written.
void saveDocumentAsPdf(QWidget *parent, const QTextDocument &document, const QString &title);

} // namespace torvane::toolkit
