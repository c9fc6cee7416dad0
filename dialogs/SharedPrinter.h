#pragma once

class QPrinter;
class QWidget;

// The program's one printer: what Print Setup chooses holds for every
// print of the run, as the system's current printer did.
QPrinter &SharedPrinter();

// The system printer set-up on the shared printer: the printer (or a PDF
// file where none is installed), paper and orientation. True on OK.
bool ShowPrinterSetup(QWidget *parent);
