// The look table: every colour and every font size of the program's
// windows, pages and widgets, each named once by what it is for, and the
// style sheets more than one of them share. Painters take Look::color(kName),
// style sheets Look::css(kName). A colour is a QRgb (0xAARRGGBB); one that
// appears at several alphas is named once and its alphas once each beside
// it. Font sizes are in pixels. Qt::transparent and a style sheet's
// "transparent" stay where they are written: they show no colour.
//
// Constants and pure functions: any thread.
#pragma once

#include <QColor>
#include <QString>

namespace Look {

// The colour with another alpha.
constexpr QRgb withAlpha(QRgb rgb, int alpha)
{
    return qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha);
}

// Plain colours.
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kClear = qRgba(0, 0, 0, 0);

// The brand blue of the sign-in buttons, at the alpha of each button.
constexpr QRgb kBrandBlue = qRgb(91, 201, 251);
constexpr QRgb kLoginButton = withAlpha(kBrandBlue, 210);
constexpr QRgb kPrivateLoginEnabled = withAlpha(kBrandBlue, 235);
constexpr QRgb kPrivateLoginDisabled = withAlpha(kBrandBlue, 165);
constexpr QRgb kSecondaryButton = withAlpha(kBrandBlue, 150);
// The private-cloud login button while pressed.
constexpr QRgb kPrivateLoginPressed = qRgb(101, 191, 255);
// The sky blue of the notice buttons and texts (update, forced exit, about,
// settings), soft at rest and full under the pointer.
constexpr QRgb kSkyBlue = qRgb(116, 202, 247);
constexpr QRgb kSkyBlueSoft = withAlpha(kSkyBlue, 204);
// The register link and its hover; the QR page's app link.
constexpr QRgb kLinkBlue = qRgb(91, 201, 255);
constexpr QRgb kLinkBlueHover = qRgb(57, 167, 255);
constexpr QRgb kAppLinkBlue = qRgb(56, 123, 246);
// The pop-up menu's hovered row.
constexpr QRgb kMenuHover = qRgb(126, 200, 246);

// Greys of texts, darkest first.
constexpr QRgb kListRowText = qRgb(50, 50, 50);
constexpr QRgb kDarkText = qRgb(51, 51, 51);
constexpr QRgb kBodyText = qRgb(68, 68, 68);
constexpr QRgb kTipText = withAlpha(kBodyText, 204);
constexpr QRgb kSecondaryText = qRgb(85, 85, 85);
constexpr QRgb kMenuText = qRgb(90, 90, 90);
constexpr QRgb kFormText = qRgb(100, 100, 100);
constexpr QRgb kMutedText = qRgb(102, 102, 102);
constexpr QRgb kLinkGrey = qRgb(136, 136, 136);

// Lines and frames.
// The divider under a form row.
constexpr QRgb kDivider = qRgb(238, 238, 238);
// The 1-px frame of a square window or pop-up.
constexpr QRgb kFrame = qRgb(170, 170, 170);
constexpr QRgb kBaseWindowFrame = qRgb(100, 100, 100);
constexpr QRgb kTipFrame = qRgb(150, 150, 150);
constexpr QRgb kSettingsFrame = qRgb(188, 188, 188);
constexpr QRgb kSettingsGroupFrame = qRgb(119, 119, 119);
// The settings page's rounded fields.
constexpr QRgb kFieldBorder = kLinkGrey;

// Grounds.
constexpr QRgb kBaseWindowGround = qRgb(238, 239, 245);
constexpr QRgb kSettingsGround = qRgb(250, 250, 250);
constexpr QRgb kPressedGround = qRgb(238, 238, 238);
constexpr QRgb kListRowHover = qRgb(204, 204, 204);
// The list pop-up's and the pop-up menu's translucent panels.
constexpr QRgb kDropDownGround = withAlpha(kWhite, 220);
constexpr QRgb kMenuGround = withAlpha(kSettingsGround, 233);
constexpr QRgb kTipGround = qRgba(246, 246, 246, 220);
// The dark rounded panel of the update notice and the forced-exit notice.
constexpr QRgb kDarkPanel = qRgba(66, 66, 66, 238);

// The text on the brand-blue buttons.
constexpr QRgb kOnBrandText = kWhite;
// An image button's label until its owner gives it a colour.
constexpr QRgb kButtonLabel = kBlack;
// The main window's page card.
constexpr QRgb kPageGround = kWhite;
// Texts and marks over the dark discs and dims: the title buttons' marks,
// the QR label's words over its dimmed code, the pop-up menu's hovered row,
// the session window's connecting disc and its arc.
constexpr QRgb kOnDarkText = kWhite;
// The session window before the remote desktop's first picture.
constexpr QRgb kSessionGround = kWhite;
// A mask that only its alpha matters for (the banner's rounded corners).
constexpr QRgb kOpaqueMask = kBlack;

// Shades of black over other things.
constexpr QRgb kShadow = withAlpha(kBlack, 100);
// The image button's ripple under a press.
constexpr QRgb kRipple = withAlpha(kBlack, 15);
// The title buttons' disc under the pointer and at rest.
constexpr QRgb kHoverDisc = withAlpha(kBlack, 55);
constexpr QRgb kRestDisc = withAlpha(kBlack, 40);
constexpr QRgb kProgressBox = withAlpha(kBlack, 210);
constexpr QRgb kConnectingDisc = withAlpha(kBlack, 220);
// The close button's red under the pointer and at rest.
constexpr QRgb kCloseRed = qRgb(234, 94, 86);
constexpr QRgb kCloseRedHover = withAlpha(kCloseRed, 210);
constexpr QRgb kCloseRedRest = withAlpha(kCloseRed, 250);

// Spinners: the ring of the session window's connecting disc, and the track
// and arc of the progress box.
constexpr QRgb kConnectingRing = qRgba(190, 190, 190, 190);
constexpr QRgb kProgressTrack = qRgb(120, 120, 120);
constexpr QRgb kProgressArc = qRgb(220, 220, 220);

// Font pixel sizes, by what they are the size of.
// The program's font and the pages' texts and inputs.
constexpr int kPageFontPixelSize = 15;
// The links of the forms and the small texts beside them (the
// remember-password box).
constexpr int kLinkFontPixelSize = 13;
// The private-cloud page's title on its banner.
constexpr int kPageTitleFontPixelSize = 14;
// The settings page's folder box, time-out choice and buttons.
constexpr int kSettingsFontPixelSize = 14;
// A toast in a window, and one of its own on the screen.
constexpr int kToastFontPixelSize = 13;
constexpr int kWindowToastFontPixelSize = 14;
// The alert: title, message and buttons.
constexpr int kAlertTitleFontPixelSize = 16;
constexpr int kAlertMessageFontPixelSize = 14;
constexpr int kAlertButtonFontPixelSize = 13;
// The progress box's label.
constexpr int kProgressFontPixelSize = 12;
// The pop-up menu's rows.
constexpr int kMenuFontPixelSize = 14;
// The update notice's title and notes.
constexpr int kNoticeTitleFontPixelSize = 17;
constexpr int kNoticeFontPixelSize = kPageFontPixelSize;
// The forced-exit notice's text and count-down.
constexpr int kForcedExitFontPixelSize = 16;

inline QColor color(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

// The colour as a style sheet writes it: "#rrggbb", or "#aarrggbb" when it
// is not opaque.
QString css(QRgb rgba);

// The notice buttons' style sheet: sky blue, white text, 4-px corners.
QString skyButtonStyle();
// The thin vertical scroll bar of the drop-down list and the update notice.
extern const char* const kThinScrollBarStyle;

} // namespace Look
