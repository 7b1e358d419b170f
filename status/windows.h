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

void COLOR(platform::Console& con, std::string_view setting, bool colorScreen);
int ADDWINDOW(platform::Console& con, WindowTable& table, int left, int top, int right, int bottom,
              bool colorScreen, std::string_view title, int frameStyle = 1);
bool RMVWINDOW(platform::Console& con, WindowTable& table, int handle);
bool OUTTEXT(platform::Console& con, WindowTable& table, int handle, std::string_view text,
             int indent);
void W_WRLINE(platform::Console& con, WindowTable& table, int handle, std::string_view line);
bool LINEUP(WindowTable& table, int handle);
bool WINDOWTITL(platform::Console& con, WindowTable& table, int handle, std::string_view title,
                std::string_view subtitle);
bool ACTWINDOW(platform::Console& con, WindowTable& table, int handle);
bool DEACTWINDO(platform::Console& con, WindowTable& table, int handle);
void BOX3D(platform::Console& con, int left, int top, int right, int bottom, bool colorScreen,
           std::string_view title, int frameStyle);
std::string SAVESCR(const platform::Console& con);
void RESTSCR(platform::Console& con, std::string_view screen);
std::string SHADOW1(std::string_view screen, int lastColumn, int top, int left, int bottom,
                    int right);
std::string SHADOW1BW(std::string_view screen, int lastColumn, int top, int left, int bottom,
                      int right);
