#include "app/menu.h"

#include <string>
#include <string_view>

#include "app/screens.h"

namespace fil {
namespace {

constexpr int kItemColumn = 20;

// Selections and answers keep at most two characters.
constexpr std::size_t kSelectionLimit = 2;

struct MenuItem {
  std::string_view line;
  int row;
};

constexpr MenuItem kItems[] = {
    {"A - Add a new Tube to the Database", 7},  {"C - Cross Reference a Tube", 8},
    {"D - Delete a Tube from the Database", 9}, {"I - Information on this program", 10},
    {"P - Print a Tube Cross Reference", 11},
};

void EndCommand(Console& console, CommandEnd end) {
  if (end == CommandEnd::kPause) PressReturnPause(console);
}

}  // namespace

void CapsLockOn(Console& console) noexcept { console.SetCapsLockState(true); }
void CapsLockOff(Console& console) noexcept { console.SetCapsLockState(false); }

void MenuScreen(Console& console) {
  console.ClearScreen();
  console.SetForeground(kWhite);
  console.SetBackground(kRed);
  console.GoTo(kPanelColumn, 4);
  std::string title = " Filamentarium Version III";
  title.resize(kPanelWidth, ' ');
  console.WriteLine(title);

  console.SetForeground(kYellow);
  console.SetBackground(kBlue);
  const std::string blanks(kPanelWidth, ' ');
  for (int row = 5; row <= 16; ++row) {
    console.GoTo(kPanelColumn, row);
    console.WriteLine(blanks);
  }
  for (const MenuItem& item : kItems) {
    console.GoTo(kItemColumn, item.row);
    console.WriteLine(item.line);
  }
  console.GoTo(kItemColumn, 14);
  console.WriteLine("X - Exit to DOS");
  console.GoTo(kItemColumn, 15);
}

void MenuSelection(Devices& devices) {
  Console& console = devices.console;
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
  console.GoTo(kPanelColumn, 17);
  console.WriteText("     Menu Selection :");
  const std::string selection = console.ReadLine(kSelectionLimit);

  // Each test stands alone and compares exactly: no trimming, no case folding.
  if (selection == "A") EndCommand(console, AddTube(devices));
  if (selection == "C") EndCommand(console, CrossReferenceTube(devices));
  if (selection == "D") EndCommand(console, DeleteTube(devices));
  if (selection == "I") ShowInformation(console);
  if (selection == "P") EndCommand(console, PrintCrossReference(devices));
  if (selection == "X") ExitProgram(console);
}

void PressReturnPause(Console& console) {
  console.GoTo(35, 23);
  console.SetForeground(kRed + kBlink);
  console.WriteLine("PRESS RETURN");
  (void)console.ReadLine(kSelectionLimit);
}

void ExitProgram(Console& console) {
  console.ClearScreen();
  CapsLockOff(console);
  console.EndProgram(0);
}

void RunMenuProgram(Devices& devices) {
  Console& console = devices.console;
  console.ClearScreen();
  OpeningScreen(console);
  for (;;) {
    MenuScreen(console);
    CapsLockOn(console);
    MenuSelection(devices);
    CapsLockOff(console);
  }
}

}  // namespace fil
