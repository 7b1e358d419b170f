#pragma once
// Framed, titled, stacking text windows with shadows, drawn on the console.

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

struct WindowEntry {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int columnOffset = 0;
    int rowOffset = 0;
    std::string colorSetting;
    std::string title;
    std::string subtitle;
    std::string savedBackground;
    bool colorScreen = true;
    int textWidth = 0;
    bool open = false;
    int frameStyle = 1;
};

// A handle is the 1-based position of its entry; entries are never removed.
using WindowTable = std::vector<WindowEntry>;

// Makes a colour setting current; a monochrome screen gets its one setting instead.
void COLOR(platform::Console& con, std::string_view setting, bool colorScreen);
// Opens a framed, titled window with a shadow over what is on screen; gives its handle.
int ADDWINDOW(platform::Console& con, WindowTable& table, int left, int top, int right, int bottom,
              bool colorScreen, std::string_view title, int frameStyle = 1);
// Closes the window, puts back what it covered and activates the window below.
bool RMVWINDOW(platform::Console& con, WindowTable& table, int handle);
// Writes a text into the window, wrapped at blanks to its width, continuation lines indented.
bool OUTTEXT(platform::Console& con, WindowTable& table, int handle, std::string_view text,
             int indent);
// Writes one line into the window, scrolling it when full.
void W_WRLINE(platform::Console& con, WindowTable& table, int handle, std::string_view line);
// Moves the window's write position one line up.
bool LINEUP(WindowTable& table, int handle);
// Sets and draws the window's title and subtitle on its top frame line.
bool WINDOWTITL(platform::Console& con, WindowTable& table, int handle, std::string_view title,
                std::string_view subtitle);
// Draws the window's frame as the active one.
bool ACTWINDOW(platform::Console& con, WindowTable& table, int handle);
// Draws the window's frame as an inactive one.
bool DEACTWINDO(platform::Console& con, WindowTable& table, int handle);
// Draws a framed box with its title.
void BOX3D(platform::Console& con, int left, int top, int right, int bottom, bool colorScreen,
           std::string_view title, int frameStyle);
// The whole screen's cells, to be put back by RESTSCR.
std::string SAVESCR(const platform::Console& con);
// Puts back a screen saved by SAVESCR.
void RESTSCR(platform::Console& con, std::string_view screen);
// The saved cells with a window's shadow laid over them (colour screen).
std::string SHADOW1(std::string_view screen, int lastColumn, int top, int left, int bottom,
                    int right);
// The same for a monochrome screen.
std::string SHADOW1BW(std::string_view screen, int lastColumn, int top, int left, int bottom,
                      int right);
