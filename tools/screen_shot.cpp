// Runs kelpair in a pseudo-terminal, feeds what it writes into a terminal emulator
// (libvterm) and writes the 80 x 25 cells as SVG pictures: once while the search is under
// way (the entry count past a third of the records) and once on the closing screen. Then
// it presses a key so the run ends as it should.
//   kelpair_screen_shot <kelpair> <work dir> <running.svg> <done.svg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "term/pty_vterm.h"
#include "textio/screen.h"

namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kBaseline = 14;
constexpr int kFontSize = 15;
constexpr int kMargin = 8;
constexpr int kTimeoutMs = 600000;
constexpr int kQuietMs = 15;

constexpr std::string_view kPcPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// The utility sends the PC colours as the SGR colours of the same name; SGR orders its
// colours red-green-blue and the PC blue-green-red, so the same swap maps them back.
int pcColour(int sgrIndex, int whenDefault) {
  if (sgrIndex < 0 || sgrIndex > 15) return whenDefault;
  constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[sgrIndex & 7] | (sgrIndex & 8);
}

struct Pen {
  int foreground = kLightGrey;
  int background = kBlack;
  bool blink = false;
};

Pen penOf(const VtCell& cell) {
  return {pcColour(cell.foreground, kLightGrey), pcColour(cell.background, kBlack), cell.blink};
}

void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// One row's runs of equal background, as rectangles over the black screen.
void appendBackgrounds(std::string& out, const VtScreen& screen, int row) {
  int column = 1;
  while (column <= kScreenColumns) {
    const int colour = penOf(vtCell(screen, row, column)).background;
    int end = column + 1;
    while (end <= kScreenColumns && penOf(vtCell(screen, row, end)).background == colour)
      ++end;
    if (colour != kBlack) {
      out += "<rect x=\"" + std::to_string(kMargin + (column - 1) * kCellWidth) + "\" y=\"" +
             std::to_string(kMargin + (row - 1) * kCellHeight) + "\" width=\"" +
             std::to_string((end - column) * kCellWidth) + "\" height=\"" +
             std::to_string(kCellHeight) + "\" fill=\"" + std::string(kPcPalette[colour]) +
             "\"/>\n";
    }
    column = end;
  }
}

// One row's runs of equal foreground and blink, without their outer blanks. Blinking
// text is shown half of every second, as the PC shows it.
void appendTexts(std::string& out, const VtScreen& screen, int row) {
  int column = 1;
  while (column <= kScreenColumns) {
    const Pen pen = penOf(vtCell(screen, row, column));
    int end = column;
    std::string text;
    int first = 0;
    int last = 0;
    while (end <= kScreenColumns) {
      const VtCell cell = vtCell(screen, row, end);
      const Pen next = penOf(cell);
      if (next.foreground != pen.foreground || next.blink != pen.blink) break;
      if (cell.text != " ") {
        if (first == 0) first = end;
        last = end;
      }
      if (first != 0) text += cell.text;
      ++end;
    }
    if (first != 0) {
      // Drop the blanks behind the last glyph; each blank is one byte.
      text.resize(text.size() - static_cast<std::size_t>(end - 1 - last));
      out += "<text x=\"" + std::to_string(kMargin + (first - 1) * kCellWidth) + "\" y=\"" +
             std::to_string(kMargin + (row - 1) * kCellHeight + kBaseline) + "\" fill=\"" +
             std::string(kPcPalette[pen.foreground]) + "\" textLength=\"" +
             std::to_string((last - first + 1) * kCellWidth) + "\">";
      appendEscaped(out, text);
      if (pen.blink) {
        out +=
            "<animate attributeName=\"opacity\" values=\"1;0\" dur=\"1s\" "
            "calcMode=\"discrete\" repeatCount=\"indefinite\"/>";
      }
      out += "</text>\n";
    }
    column = end;
  }
}

std::string svgOfScreen(const VtScreen& screen) {
  const int width = 2 * kMargin + kScreenColumns * kCellWidth;
  const int height = 2 * kMargin + kScreenRows * kCellHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"kelpair screen\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  for (int row = 1; row <= kScreenRows; ++row)
    appendBackgrounds(out, screen, row);
  out += "<g font-family=\"'DejaVu Sans Mono', Menlo, Consolas, monospace\" font-size=\"" +
         std::to_string(kFontSize) + "\" xml:space=\"preserve\">\n";
  for (int row = 1; row <= kScreenRows; ++row)
    appendTexts(out, screen, row);
  out += "</g>\n</svg>\n";
  return out;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

// The number shown behind a label of the progress frame, or -1.
long long countOnRow(const VtScreen& screen, int row) {
  const std::string text = vtRowText(screen, row);
  if (text.size() <= 26) return -1;
  return std::strtoll(text.c_str() + 26, nullptr, 10);
}

// Takes in everything written until the program has been quiet for a moment, so the
// picture is a whole frame.
void settle(PtySession& session) {
  std::size_t before = 0;
  do {
    before = session.output.size();
    ptyPump(session, kQuietMs);
  } while (session.output.size() != before && !session.ended);
}

bool searchHalfway(const VtScreen& screen) {
  const long long total = countOnRow(screen, 11);
  const long long checked = countOnRow(screen, 13);
  return total > 0 && checked >= total / 3 && checked < total;
}

int fail(const char* message, const PtySession& session) {
  std::fprintf(stderr, "kelpair_screen_shot: %s\n%s", message, vtDump(session.screen).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: kelpair_screen_shot <kelpair> <work dir> <running.svg> <done.svg>\n");
    return 2;
  }
  PtySession session(kScreenRows, kScreenColumns);
  ProcessSpec program;
  program.program = argv[1];
  program.directory = argv[2];
  program.environment = {"TERM=xterm", "LANG=C.UTF-8"};
  if (!ptyStart(session, program)) return fail("cannot start the program", session);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!searchHalfway(session.screen)) {
    if (session.ended || vtContains(session.screen, "Done!") ||
        std::chrono::steady_clock::now() > deadline) {
      return fail("the search was not seen under way; give the run more records", session);
    }
    ptyPump(session, 5);
  }
  settle(session);
  if (!writeFile(argv[3], svgOfScreen(session.screen))) return fail("cannot write", session);

  if (!ptyWaitForText(session, "Press <ANY KEY> to Exit...", kTimeoutMs)) {
    return fail("the closing screen did not come", session);
  }
  settle(session);
  if (!writeFile(argv[4], svgOfScreen(session.screen))) return fail("cannot write", session);

  ptySend(session, " ");
  if (!ptyWaitForExit(session) || session.exitCode != 0) {
    return fail("the run did not end with exit code 0 after the key", session);
  }
  return 0;
}
