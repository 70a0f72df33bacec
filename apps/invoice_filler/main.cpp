/*
 * Settles the folder and removes the desktop option before ProgramEntry receives the arguments and
 * the form loads its table.
 */
#include "apps/common/EnterProgramFolder.h"
#include "apps/invoice_filler/TClassMainForm_1045300.h"
#include "forms/znMainForm.h"

int main(int argc, char** argv) {
  EnterProgramFolder(argc, argv);
  return ProgramEntry<TClassMainForm_1045300>(argc, argv);
}
