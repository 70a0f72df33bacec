/*
 * Settles the folder and removes the desktop option before ProgramEntry receives the arguments and
 * builds the form.
 */
#include "apps/common/EnterProgramFolder.h"
#include "apps/payment_order_filler/TClassMainForm_104DA48.h"
#include "forms/znMainForm.h"

int main(int argc, char** argv) {
  EnterProgramFolder(argc, argv);
  return ProgramEntry<TClassMainForm_104DA48>(argc, argv);
}
