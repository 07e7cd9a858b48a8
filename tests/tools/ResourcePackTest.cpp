// The generated resource pack: every file the game names is there and usable, and the pictures
// whose geometry the screens rely on (board, clear pictures, panels and their children) fit it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/PngPixels.h"

namespace {

namespace fs = std::filesystem;
using tools_test::Picture;
using tools_test::readPng;
using tools_test::Rgba;

// Reads the files under one folder and compares them with tables and formulas written here. Name
// patterns are spread into file names, and each name goes to a check chosen by its extension that
// answers with an empty string or a reason. The board tests compute points in design coordinates
// and sample the picture's pixels there, while the panel test turns picture sizes and positions
// into rectangles and compares those. Tests share only constants, and the board picture is loaded
// afresh for each board test, so they can run in any order.
const std::string kPack = TOOLS_RESOURCE_DIR;

// Binary mode keeps the bytes exact, which the signature checks and the comparison of sounds need.
// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both ends are included: {0, 3} stands for the four values 0, 1, 2 and 3.
struct Range {
  int first, last;
};

// A file name as the game writes it; "%d" stands for every value of the matching range.
struct NamePattern {
  // Used as a printf format when there are ranges, so it must hold exactly one "%d" for each
  // range, in the same order.
  const char* pattern;
  // None, one or two ranges; expand reads no further than the second.
  std::vector<Range> ranges;
};

// Every resource file the game names, with the values its screens format into the patterns.
const std::vector<NamePattern> kGameNames = {
    // Start-up, sign-in and the shared design-space reference.
    {"dummy.png", {}},
    {"bg.png", {}},
    {"overlay2.png", {}},
    {"splash_screen_android.png", {}},
    {"title.png", {}},
    {"bg_or.png", {}},
    {"btn_play_as_guest.png", {}},
    {"btn_login_with_facebook.png", {}},
    {"bg_msg_fb_login.png", {}},
    // The board: colours 0-3, die values 1-6, roll frames 1-9.
    {"board.png", {}},
    {"block.png", {}},
    {"token_%d.png", {{0, 3}}},
    {"token_%d_ani.png", {{0, 3}}},
    {"dice_%d_%d.png", {{0, 3}, {1, 6}}},
    {"diceAni_%d_%d.png", {{0, 3}, {1, 9}}},
    // Game screens: top bar, seat panels, avatars 0-30 (0: no picture chosen).
    {"home_top.png", {}},
    {"dropdown_btn.png", {}},
    {"titile_board.png", {}},
    {"coins.png", {}},
    {"btn_back.png", {}},
    {"player_detail_1.png", {}},
    {"player_detail_2.png", {}},
    {"bg_indicator.png", {}},
    {"bg_indicator2.png", {}},
    {"avtar_dp_%d.png", {{0, 30}}},
    {"1st_winner.png", {}},
    {"2nd_winner.png", {}},
    {"timer_gameplay.png", {}},
    {"white2.png", {}},
    // Set-up popups.
    {"btn_vs_comp_screen.png", {}},
    {"btn_play.png", {}},
    {"btn_select_1.png", {}},
    {"local_multiplayer_screen.png", {}},
    {"btn_2p.png", {}},
    {"btn_3p.png", {}},
    {"btn_4p.png", {}},
    {"btn_2p_select.png", {}},
    {"btn_3p_select.png", {}},
    {"btn_4p_select.png", {}},
    {"colors.png", {}},
    {"btn_select_2.png", {}},
    {"textBox.png", {}},
    // Results, removal and quitting: player counts 2-4, colours 0-3.
    {"game_over_vs_cpu_screen_win.png", {}},
    {"game_over_vs_cpu_screen_lose.png", {}},
    {"game_over_user_%d.png", {{2, 4}}},
    {"game_over_multiplayer.png", {}},
    {"btn_menu.png", {}},
    {"btn_retry.png", {}},
    {"btn_share.png", {}},
    {"btn_sound_on.png", {}},
    {"btn_sound_off.png", {}},
    {"4p_exit_screen.png", {}},
    {"btn_close.png", {}},
    {"textbox_remove_player.png", {}},
    {"btn_back_big.png", {}},
    {"remove_screen.png", {}},
    {"btn_yes.png", {}},
    {"btn_no.png", {}},
    {"player_%d.png", {{0, 3}}},
    {"quite_game_screen.png", {}},
    // Lobby: tables 1-9, the waiting room's three 16-frame loops, built-in avatars 0-30.
    {"select_colors_screen.png", {}},
    {"select_room_screen.png", {}},
    {"btn_entry_%d.png", {{1, 9}}},
    {"player_select_screen.png", {}},
    {"timer.png", {}},
    {"player_name.png", {}},
    {"player_avtar.png", {}},
    {"oponent_name_4p_3.png", {}},
    {"oponent_avtar_4p_3.png", {}},
    {"%d_avtar_anim_%d.png", {{1, 3}, {1, 16}}},
    {"avtar_other_%d.png", {{0, 30}}},
    {"PLAYER_AVTAR_WHITE.png", {}},
    {"oponent_small_white.png", {}},
    {"play_with_frnds_screen.png", {}},
    {"btn_create_room.png", {}},
    {"btn_join_room.png", {}},
    {"private_room_screen.png", {}},
    {"share_room.png", {}},
    {"join_room_screen.png", {}},
    {"join_room_textbox.png", {}},
    // Main menu, profile, bonus wheel.
    {"btn_wheel2.png", {}},
    {"currency.png", {}},
    {"come_tomarrow.png", {}},
    {"btn_vs_comp.png", {}},
    {"btn_local_multi.png", {}},
    {"btn_online_multi.png", {}},
    {"btn_multi_with_frnd.png", {}},
    {"btn_rate.png", {}},
    {"btn_more_apps.png", {}},
    {"player_pic.png", {}},
    {"white.png", {}},
    {"profile_screen_screen.png", {}},
    {"btn_continue.png", {}},
    {"btn_logout_fb.png", {}},
    {"player_name_textbox_profile.png", {}},
    {"PROFILE_BG.png", {}},
    {"PROFILE_SELECT.png", {}},
    {"accoutSelectionPopup.png", {}},
    {"try_luck_screen.png", {}},
    {"magic_wheel_1.png", {}},
    {"magic_wheel_2.png", {}},
    {"magic_wheel_3.png", {}},
    // Sounds, particle files, the font.
    {"btn.mp3", {}},
    {"dice.mp3", {}},
    {"pack.mp3", {}},
    {"pawn_home.mp3", {}},
    {"pawn_kill.mp3", {}},
    {"pawn_move.mp3", {}},
    {"pawn_return.mp3", {}},
    {"pawn_safe.mp3", {}},
    {"win.mp3", {}},
    {"coockeReachPartical.plist", {}},
    {"winParical.plist", {}},
    {"BonusParticle.plist", {}},
    {"phagspab_4.ttf", {}},
};

// Writes out every file name a pattern stands for, with the first range as the outer loop.
// "dice_%d_%d.png" with {0, 3} and {1, 6} gives 4 * 6 = 24 names, from dice_0_1.png to
// dice_3_6.png.
std::vector<std::string> expand(const NamePattern& p) {
  std::vector<std::string> names;
  // snprintf cuts a longer result off at 127 characters, so a pattern added to the table has to
  // stay below that once its numbers are filled in.
  char buffer[128];
  if (p.ranges.empty()) {
    // Without ranges the pattern is the name itself and is not passed through the formatter.
    names.push_back(p.pattern);
  } else if (p.ranges.size() == 1) {
    for (int a = p.ranges[0].first; a <= p.ranges[0].last; ++a) {
      std::snprintf(buffer, sizeof buffer, p.pattern, a);
      names.push_back(buffer);
    }
  } else {
    for (int a = p.ranges[0].first; a <= p.ranges[0].last; ++a) {
      for (int b = p.ranges[1].first; b <= p.ranges[1].last; ++b) {
        std::snprintf(buffer, sizeof buffer, p.pattern, a, b);
        names.push_back(buffer);
      }
    }
  }
  return names;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The length is compared first because the subtraction below is unsigned and would wrap round
  // for a string shorter than the suffix.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text of the element that follows <key>name</key> in a property list, or "" if absent.
std::string plistValue(const std::string& text, const std::string& key) {
  // Plain text search, not an XML parse: the key must be written exactly in this form, and its
  // first occurrence counts.
  size_t at = text.find("<key>" + key + "</key>");
  if (at == std::string::npos) {
    return "";
  }
  // The 11 is the length of "<key>" and "</key>" together, so the search starts just behind the
  // closing tag. In "<key>duration</key><real>1.5</real>" it starts at 0 + 8 + 11 = 19, the "<" of
  // the value's own tag, and open lands on that tag's ">" at 24.
  size_t open = text.find('>', text.find('<', at + key.size() + 11));
  // The value ends at the next tag. In the same example that is at 28, which leaves 28 - 24 - 1 =
  // 3 characters, "1.5".
  size_t close = text.find('<', open);
  return text.substr(open + 1, close - open - 1);
}

// Checks one file by its kind; returns "" when it is usable, else why not.
std::string problemWith(const std::string& name) {
  const std::string path = kPack + "/" + name;
  // The order matters: file_size throws for a missing file, and the first test keeps it from being
  // called then.
  if (!fs::is_regular_file(path) || fs::file_size(path) == 0) {
    return "missing or empty";
  }
  if (endsWith(name, ".png")) {
    std::string why;
    // Decoding the whole picture is the test here, so a file with a good header but broken data is
    // judged by the PNG reader. The reason it leaves in `why` is used only when the picture comes
    // back empty.
    return readPng(path, &why).empty() ? "not a readable PNG: " + why : "";
  }
  const std::string data = readFile(path);
  if (endsWith(name, ".mp3")) {
    // MP3, as the names say: an ID3 tag or an MPEG audio frame's sync word first.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    // The size test comes first and so also guards the reads of bytes 0 and 1. A frame's sync word
    // is eleven set bits: all of the first byte and the top three of the second, so FF FB passes
    // because FB & E0 is E0.
    const bool mp3 = data.size() > 400 && (data.compare(0, 3, "ID3") == 0 ||
                                           (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0));
    return mp3 ? "" : "not a sound file a sound library detects";
  }
  if (endsWith(name, ".plist")) {
    // atof gives 0 for an empty or non-numeric text, so a missing duration fails the range test
    // below just as a zero or negative one does.
    double duration = std::atof(plistValue(data, "duration").c_str());
    // Written as a negated range so that a NaN, for which each comparison is false, is refused
    // too.
    if (data.find("<plist") == std::string::npos || !(duration > 0 && duration <= 10)) {
      return "not a property list of a finite emitter";
    }
    // The texture is looked up in the pack by the name the property list gives; only its presence
    // is checked here, not whether it decodes.
    std::string texture = plistValue(data, "textureFileName");
    return !texture.empty() && fs::is_regular_file(kPack + "/" + texture)
               ? ""
               : "texture \"" + texture + "\" is not in the pack";
  }
  if (endsWith(name, ".ttf")) {
    // The length 4 is needed because the signature begins with a zero byte, where a plain C string
    // would already end.
    return data.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 ? "" : "not a TrueType font";
  }
  // An extension without a branch above counts as a failure, so a new kind of file needs its own
  // check here before the name table can list it.
  return "unexpected kind of file";
}

// A failed expectation does not stop the loops, so one run reports every bad file together with
// its reason.
TEST(ResourcePack, EveryNameTheGameUsesIsThereAndUsable) {
  int checked = 0;
  for (const NamePattern& pattern : kGameNames) {
    for (const std::string& name : expand(pattern)) {
      EXPECT_EQ(problemWith(name), "") << name;
      ++checked;
    }
  }
  // Keeps the test from passing without having looked at a single file.
  EXPECT_GT(checked, 0);
}

// Compares the sounds byte for byte by using the whole content as the map's key. Two recordings
// that differ in one byte count as different, and two missing files count as the same because both
// read as empty.
TEST(ResourcePack, SoundsCanBeToldApart) {
  std::map<std::string, std::string> by_content;
  for (const NamePattern& pattern : kGameNames) {
    // The pattern serves directly as the file name below. That works because none of the table's
    // sounds has a range; one with "%d" would have to go through expand first.
    if (!endsWith(pattern.pattern, ".mp3")) {
      continue;
    }
    std::string data = readFile(kPack + "/" + pattern.pattern);
    // emplace leaves an existing entry alone and returns it, so on a duplicate `it` names the
    // earlier sound for the message.
    auto [it, fresh] = by_content.emplace(data, pattern.pattern);
    EXPECT_TRUE(fresh) << pattern.pattern << " sounds the same as " << it->second;
  }
}

// Looks for the most opaque pixel of each picture, so a single pixel above the limit is enough to
// fail.
TEST(ResourcePack, ClearPicturesLetTheBoardShow) {
  struct Case {
    const char* name;
    int width, height;
    // On the scale 0 to 255: 0 allows no visible pixel at all, 16 about six per cent opacity.
    int max_alpha;
  };
  // The design-space reference must be invisible; the squares' tap targets barely visible.
  for (const Case& c : {Case{"dummy.png", 768, 1024, 0}, Case{"block.png", 48, 48, 16}}) {
    Picture p = readPng(kPack + "/" + c.name);
    // An unreadable picture has width 0 and stops here. A failed ASSERT leaves the whole test, so
    // the picture after it is not looked at in that run.
    ASSERT_EQ(p.width, c.width) << c.name;
    ASSERT_EQ(p.height, c.height) << c.name;
    int most = 0;
    for (int row = 0; row < p.height; ++row) {
      for (int x = 0; x < p.width; ++x) {
        most = std::max<int>(most, p.at(x, row).a);
      }
    }
    EXPECT_LE(most, c.max_alpha) << c.name;
  }
}

// -- the board ----------------------------------------------------------------------------
struct Point {
  double x, y;
};

// The track, walked from square 0 with the step of each square (design points, y up).
std::vector<Point> trackPoints() {
  // Step i leads from square i to square i + 1, so 51 steps after this first point give 52
  // squares. The diagonal steps 4, 17, 30 and 43 turn the inner corners, 13 squares apart. The
  // walk ends at (334, 162), one step of 50 below square 0, which closes the ring.
  std::vector<Point> track{{334, 212}};
  for (int i = 0; i < 51; ++i) {
    int dx = 0, dy = 0;
    // For example, steps 0 to 3 lead up from (334, 212) to square 4 at (334, 412); step 4 then
    // goes diagonally to square 5 at (284, 462).
    if (i <= 3 || (i >= 10 && i <= 11) || (i >= 18 && i <= 22)) {
      dy = 50;
    } else if (i == 4) {
      dx = -50, dy = 50;
    } else if ((i >= 5 && i <= 9) || (i >= 38 && i <= 42) || i >= 49) {
      dx = -50;
    } else if ((i >= 12 && i <= 16) || (i >= 23 && i <= 24) || (i >= 31 && i <= 35)) {
      dx = 50;
    } else if (i == 17) {
      dx = 50, dy = 50;
    } else if ((i >= 25 && i <= 29) || (i >= 36 && i <= 37) || (i >= 44 && i <= 48)) {
      dy = -50;
    } else if (i == 30) {
      dx = 50, dy = -50;
    } else if (i == 43) {
      dx = -50, dy = -50;
    }
    // Each point builds on the one before, so a wrong step shifts every later square as well.
    track.push_back({track.back().x + dx, track.back().y + dy});
  }
  return track;
}

// The six points from a seat's edge of the board towards its centre, the last being the finishing
// square. Seat 0 goes from (384, 212) to (384, 462), 50 short of the centre at (384, 512). The
// seat indexes fixed arrays and must be 0 to 3.
std::vector<Point> homeColumn(int seat) {
  const Point start[4] = {{384, 212}, {84, 512}, {384, 812}, {684, 512}};
  const Point step[4] = {{0, 50}, {50, 0}, {0, -50}, {-50, 0}};
  std::vector<Point> column;
  for (int i = 0; i < 6; ++i) {
    column.push_back({start[seat].x + step[seat].x * i, start[seat].y + step[seat].y * i});
  }
  return column;
}

bool near(Rgba a, Rgba b) {
  // The limit applies to the sum over the three channels, and alpha is ignored. Differences of 15,
  // 15 and 9 are near, 15, 15 and 10 are not.
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 40;
}

// Which seat colour a pixel shows: 0 red, 1 green, 2 yellow, 3 blue, -1 none.
int colourOf(Rgba p) {
  // The four tests exclude one another, so their order does not affect the result. White fails
  // them all and gives -1, as does any shade between the thresholds.
  if (p.r > 180 && p.g > 150 && p.b < 90)
    return 2;
  if (p.r > 150 && p.g < 100 && p.b < 100)
    return 0;
  if (p.g > 110 && p.r < 100 && p.b < 110)
    return 1;
  if (p.b > 150 && p.r < 100 && p.g < 150)
    return 3;
  return -1;
}

// Loads the board and samples its two background colours before each test, so the tests compare
// with the colours the picture really has instead of fixed values.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = readPng(kPack + "/board.png");
    // A fatal failure in SetUp makes the test body be skipped, so the fixed sample points are used
    // only on a picture of this size.
    ASSERT_EQ(picture_.width, 768);
    ASSERT_EQ(picture_.height, 768);
    // Picture coordinates, unlike the line below: column 2, row 2, counted from the top left
    // corner.
    margin_ = picture_.at(2, 2);
    // Halfway between the centres (334, 212) and (334, 262). The point becomes row 896 - 237 =
    // 659, so picture_ must be loaded before this.
    line_ = at({334, 237});  // between squares 0 and 1
  }
  // The picture is centred at (384, 512): design x 0..768, y 128..896.
  Rgba at(Point p) const { return picture_.at(static_cast<int>(p.x), static_cast<int>(896 - p.y)); }
  // A painted square under p: opaque, neither margin nor grid line, and 20 points around its
  // centre still inside the same square.
  void expectSquareAt(Point p, const std::string& what) const {
    // Squares are 50 points apart, so an edge lies about 25 from the centre. Probing at 20 leaves
    // some 5 points for the grid line and still catches a square that is clearly off its place.
    Rgba centre = at(p);
    EXPECT_EQ(centre.a, 255) << what;
    EXPECT_FALSE(near(centre, margin_) || near(centre, line_)) << what << " centre";
    for (Point d : {Point{20, 0}, Point{-20, 0}, Point{0, 20}, Point{0, -20}}) {
      Rgba inside = at({p.x + d.x, p.y + d.y});
      EXPECT_FALSE(near(inside, margin_) || near(inside, line_))
          << what << " at offset " << d.x << "," << d.y;
    }
  }
  Picture picture_;
  // Reference colours for near, set in SetUp; a sample close to either one means the point missed
  // its square.
  Rgba margin_, line_;
};

TEST_F(Board, PaintedSquaresLieUnderTheTrackAndHomeColumns) {
  std::vector<Point> track = trackPoints();
  // The other test indexes the track at 13 * s + 1, up to 40, and relies on this length too.
  ASSERT_EQ(track.size(), 52u);
  for (size_t i = 0; i < track.size(); ++i) {
    expectSquareAt(track[i], "track square " + std::to_string(i));
  }
  for (int seat = 0; seat < 4; ++seat) {
    std::vector<Point> column = homeColumn(seat);
    // Only the first five points are probed with offsets; the sixth, the finishing square, has its
    // colour checked in the next test.
    for (int i = 0; i < 5; ++i) {
      expectSquareAt(column[i],
                     "home square " + std::to_string(i) + " of seat " + std::to_string(seat));
    }
  }
}

TEST_F(Board, ColoursFollowTheSeatsOfTheUnturnedPicture) {
  std::vector<Point> track = trackPoints();
  // Colour s: yard in seat s's corner, start square 13 s, home column and its finishing square.
  const Point yard_corner[4] = {{24, 152}, {24, 872}, {744, 872}, {744, 152}};
  // One index serves as both seat and colour. For s = 1 the yard is sampled at (24, 872), top
  // left, the start square is track[13] at (84, 562), and the home column begins at (84, 512).
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(colourOf(at(yard_corner[s])), s) << "yard of colour " << s;
    EXPECT_EQ(colourOf(at(track[13 * s])), s) << "start square of colour " << s;
    std::vector<Point> column = homeColumn(s);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(colourOf(at(column[i])), s) << "home square " << i << " of colour " << s;
    }
    // The squares after a start square are plain.
    EXPECT_EQ(colourOf(at(track[13 * s + 1])), -1) << "square " << 13 * s + 1;
  }
  // No seat colour is expected here, only opaque paint that is neither margin nor grid line.
  Rgba centre = at({384, 512});
  EXPECT_EQ(centre.a, 255);
  EXPECT_FALSE(near(centre, margin_) || near(centre, line_)) << "the board's centre is home";
}

// -- panels and what the screens place on them ----------------------------------------------
struct Placed {
  const char* picture;
  double x, y;  // centre; x < 0 means half the panel's width
  // Multiplies width and height alike and leaves the centre where it is.
  double scale = 1;
};

// One layout to check: a rectangle for the panel, and children that must lie within it and clear
// of one another.
struct PanelCase {
  const char* screen;
  // Each of these is measured separately against the same children, so all of them have to be
  // large enough.
  std::vector<const char*> panels;  // pictures sharing this layout
  // Not used when in_panel_coordinates is set, since the panel then starts at (0, 0).
  double x, y;                      // where the screen centres the panel, design points
  bool in_panel_coordinates;        // children are placed in the panel's own coordinates
  // Raises the lower edge of the permitted area: with 96, a child reaching below y 96 fails
  // although it is still within the picture.
  double painted_from;              // height above the panel's bottom where the paint starts
  std::vector<Placed> children;
};

// An axis-aligned rectangle with y up; x0, y0 is the lower left corner and must not exceed x1, y1.
struct Box {
  double x0, y0, x1, y1;
  bool inside(const Box& o) const {
    // Lets an edge stand out by up to a hundredth of a point, so that rounding in the listed
    // positions does not fail a child that fits exactly.
    const double e = 0.01;
    return x0 >= o.x0 - e && y0 >= o.y0 - e && x1 <= o.x1 + e && y1 <= o.y1 + e;
  }
  // Strict comparisons: rectangles that merely share an edge do not overlap. There is no tolerance
  // here, so the slightest real overlap counts.
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Positions as the screens give them, for a window 1024 points high.
const std::vector<PanelCase> kPanels = {
    {"quit confirmation",
     {"quite_game_screen.png"},
     384,
     493.888,
     false,
     0,
     {{"btn_yes.png", 384, 478.598}, {"btn_no.png", 384, 349.596}}},
    {"removal confirmation",
     {"remove_screen.png"},
     384.058,
     493.523,
     false,
     0,
     {{"btn_yes.png", 384.066, 471.602},
      {"btn_no.png", 384.066, 342.6},
      {"player_0.png", 382.742, 557.318}}},
    {"player list, four players",
     {"4p_exit_screen.png"},
     384.058,
     474.945,
     false,
     0,
     {{"btn_close.png", 240.397, 635.269},
      {"textbox_remove_player.png", 448.106, 635.269},
      {"btn_close.png", 240.397, 551.252},
      {"textbox_remove_player.png", 448.106, 551.252},
      {"btn_close.png", 240.397, 467.234},
      {"textbox_remove_player.png", 448.106, 467.234},
      {"btn_close.png", 240.397, 383.217},
      {"textbox_remove_player.png", 448.106, 383.217},
      {"btn_back_big.png", 501.158, 265.83},
      {"btn_menu.png", 265.977, 265.83}}},
    {"result against the computer",
     {"game_over_vs_cpu_screen_win.png", "game_over_vs_cpu_screen_lose.png"},
     384,
     493.888,
     false,
     0,
     {{"btn_menu.png", 288, 416.748}, {"btn_retry.png", 484.667, 416.748}}},
    {"pass-and-play result",
     {"game_over_user_2.png", "game_over_user_3.png", "game_over_user_4.png"},
     384.058,
     493.523,
     false,
     0,
     {{"btn_share.png", 221.083, 337.953},
      {"btn_menu.png", 329.694, 337.953},
      {"btn_sound_off.png", 438.306, 337.953},
      {"btn_retry.png", 546.917, 337.953}}},
    {"online result",
     {"game_over_multiplayer.png"},
     384.058,
     493.523,
     false,
     0,
     {{"btn_menu.png", 287.026, 323.073}, {"btn_share.png", 480.637, 323.073}}},
    {"table choice",
     {"select_room_screen.png"},
     384,
     491.495,
     false,
     0,
     {{"btn_entry_1.png", 210.948, 636.311},
      {"btn_entry_2.png", 383.87, 636.311},
      {"btn_entry_3.png", 557.11, 641.297},
      {"btn_entry_4.png", 210.869, 469.981},
      {"btn_entry_5.png", 383.791, 469.981},
      {"btn_entry_6.png", 557.091, 469.981},
      {"btn_entry_7.png", 210.869, 303.565},
      {"btn_entry_8.png", 383.791, 303.565},
      {"btn_entry_9.png", 557.091, 303.565}}},
    {"player count",
     {"btn_vs_comp_screen.png"},
     384,
     512,
     true,
     0,
     {{"btn_play.png", -1, 148},
      {"btn_select_1.png", 157, 505},
      {"btn_select_1.png", 157, 398},
      {"btn_select_1.png", 157, 290}}},
    {"colour markers",
     {"select_colors_screen.png"},
     384,
     512,
     true,
     0,
     {{"btn_select_1.png", 183, 274},
      {"btn_select_1.png", 287, 274},
      {"btn_select_1.png", 390, 274},
      {"btn_select_1.png", 494, 274}}},
    {"colour choice play button",
     {"select_colors_screen.png"},
     384,
     512,
     false,
     0,
     {{"btn_play.png", 384, 357.683}}},
    {"pass-and-play set-up",
     {"local_multiplayer_screen.png"},
     384,
     512,
     true,
     0,
     {{"btn_2p_select.png", 208, 546},
      {"btn_3p.png", 328, 546},
      {"btn_4p.png", 448, 546},
      {"textBox.png", 328, 451},
      {"colors.png", 327.5, 381.5},
      {"textBox.png", 328, 305},
      {"colors.png", 327.5, 238.5}}},
    {"play with friends",
     {"play_with_frnds_screen.png"},
     384,
     543.524,
     false,
     0,
     {{"btn_create_room.png", 382.299, 632.002}, {"btn_join_room.png", 379.247, 465.418}}},
    {"private room",
     {"private_room_screen.png"},
     384.058,
     544.945,
     false,
     0,
     {{"share_room.png", 384, 548.598}, {"btn_join_room.png", 384, 419.596}}},
    {"join a room",
     {"join_room_screen.png"},
     384.058,
     544.945,
     false,
     0,
     {{"join_room_textbox.png", 379.372, 707.264},
      {"btn_join_room.png", 384, 598.628},
      {"btn_share.png", 554.123, 328.726}}},
    {"account choice",
     {"accoutSelectionPopup.png"},
     384,
     493.5,
     false,
     0,
     {{"btn_select_1.png", 246, 382.951},
      {"btn_select_1.png", 522, 382.951},
      {"btn_continue.png", 384.066, 276.609}}},
    {"profile",
     {"profile_screen_screen.png"},
     384.058,
     545.565,
     false,
     0,
     {{"btn_continue.png", 384.066, 342.632}, {"player_name_textbox_profile.png", 384, 430.511}}},
    {"bonus wheel", {"try_luck_screen.png"}, 384, 497, false, 0, {{"magic_wheel_3.png", 384, 512}}},
    // The top bar hangs from the window's top edge; only its part from y 96 up is painted.
    {"top bar of the local game",
     {"home_top.png"},
     0,
     0,
     true,
     96,
     {{"titile_board.png", 392.598, 138.644}, {"btn_back.png", 54.073, 133.497}}},
    {"top bar of the online game",
     {"home_top.png"},
     0,
     0,
     true,
     96,
     {{"btn_back.png", 54.073, 133.497},
      {"1st_winner.png", 290.369, 129.001},
      {"2nd_winner.png", 475.87, 129.001},
      {"coins.png", 671.665, 132.243}}},
    {"seat panel, left",
     {"player_detail_1.png"},
     152.71,
     55.974,
     false,
     0,
     {{"avtar_dp_1.png", 99.833, 81.24, 0.62}, {"dice_0_1.png", 228.569, 64.773}}},
    {"seat panel, right",
     {"player_detail_2.png"},
     613.179,
     55.974,
     false,
     0,
     {{"avtar_dp_4.png", 663.858, 81.24, 0.62}, {"dice_3_1.png", 537.286, 64.773}}},
};

// Uses the pictures' full sizes, transparent borders included, so a picture regenerated at another
// size can fail here even if its visible part still fits.
TEST(ResourcePack, ChildrenFitTheirPanelsWithoutOverlapping) {
  std::map<std::string, Picture> pictures;
  // Decodes each picture once, however many panels use it. Returning a reference is sound because
  // a std::map never moves its entries: `panel` below stays valid while the children's pictures
  // are being added.
  auto size_of = [&](const std::string& name) -> const Picture& {
    auto it = pictures.find(name);
    if (it == pictures.end()) {
      it = pictures.emplace(name, readPng(kPack + "/" + name)).first;
    }
    return it->second;
  };
  for (const PanelCase& c : kPanels) {
    for (const char* panel_name : c.panels) {
      const Picture& panel = size_of(panel_name);
      ASSERT_FALSE(panel.empty()) << panel_name;
      // In panel coordinates the area starts at the panel's lower left corner; otherwise it is
      // spread round the given centre. A panel of 600 by 400 centred at (384, 512) would cover x
      // 84 to 684 and y 312 to 712.
      Box area = c.in_panel_coordinates
                     ? Box{0, c.painted_from, double(panel.width), double(panel.height)}
                     : Box{c.x - panel.width / 2.0, c.y - panel.height / 2.0 + c.painted_from,
                           c.x + panel.width / 2.0, c.y + panel.height / 2.0};
      // Filled in the order of c.children, so index i means the same child in both lists; the
      // message about an overlap depends on that.
      std::vector<Box> placed;
      for (const Placed& child : c.children) {
        const Picture& p = size_of(child.picture);
        ASSERT_FALSE(p.empty()) << child.picture;
        // The play button of the player count popup uses this: its x of -1 centres it, whatever
        // the panel's width.
        double x = child.x < 0 ? panel.width / 2.0 : child.x;
        // Half sizes, because positions are centres: at scale 0.62 a picture 100 wide reaches 31
        // to each side.
        double hw = p.width * child.scale / 2, hh = p.height * child.scale / 2;
        Box box{x - hw, child.y - hh, x + hw, child.y + hh};
        EXPECT_TRUE(box.inside(area)) << c.screen << ": " << child.picture << " at (" << x << ", "
                                      << child.y << ") leaves " << panel_name;
        // Comparing only with the children placed earlier tests each pair once.
        for (size_t i = 0; i < placed.size(); ++i) {
          EXPECT_FALSE(box.overlaps(placed[i]))
              << c.screen << ": " << child.picture << " overlaps " << c.children[i].picture;
        }
        // Added after the comparison, as the box would otherwise be found to overlap itself.
        placed.push_back(box);
      }
    }
  }
}

}  // namespace
