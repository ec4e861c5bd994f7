// The built-in tables of IBM font character set and coded font names: the
// face family, pitch, size and weight a name stands for when neither the
// print file nor the font map says.
#include <cctype>
#include <cstring>

#include "documents/afp/afp_fonts.h"

namespace {

constexpr uint8_t kFixed = 1, kBold = 2, kItalic = 4;

// Keys sharing one face, size and style, blank-separated. A key is a
// prefix of the names it fits; a 'p' stands where the lookup writes one.
struct FontGroup {
  const char *face;
  uint8_t points;  // 0 in the pattern tables: the size comes from the name
  uint8_t flags;
  const char *keys;
};

const FontGroup kTableZ[] = {
    {"Apl", 8, 0, "CZ420P"},
    {"Book", 8, 0, "CZB200 CZB20C"},
    {"Gothic", 8, 0, "CZ6208"},
    {"Courier", 8, kFixed, "CZ4200 CZ5200 CZ6200 CZ7200 CZ4202 CZ4207 CZ4201"},
    {"Boldface", 8, 0, "CZ8400"},
    {"Arial", 8, 0, "CZH200 CZH202 CZH207 CZH201 CZA2RM CZA2RB"},
    {"Times", 8, 0, "CZN200 CZN202 CZN201"},
    {"Times", 8, kFixed, "CZN207"},
    {"Ocr", 8, 0, "CZ920A CZ920B"},
};

const FontGroup kTableX1[] = {
    {"Arial", 7, 0, "X0H2109C"},
    {"Courier", 7, 0, "X0H4107C"},
    {"Courier", 8, 0, "X0H2108C"},
    {"Apl", 12, kFixed, "X0AE10"},
    {"Apl", 6, kFixed, "X0AE20"},
    {"Book", 28, 0, "X0BRTR X0BITR"},
    {"Courier", 12, kFixed,
     "X0CR10 X0CB10 X0CI10 X0CO10 X0CH10 X0CE10 X0FM10 X0KATA X0KL10 "
     "X0OR10 X0PR10 X0RT10 X0T11 X0TU10 X0HE10"},
    {"Courier", 10, kFixed,
     "X0CR12 X0CE12 X0CB12 X0CI12 X0FM12 X0KN12 X0KL12 X0PR12 X0SR12 "
     "X0HE12"},
    {"Courier", 8, kFixed, "X0CR15 X0CB15 X0CI15 X0CD15 X0FM15 X0KN15 X0KL15"},
    {"Courier", 8, kFixed | kItalic, "X0CW15"},
    {"Book", 10, 0, "X0DOTR"},
    {"Essay", 10, 0, "X0EBTR X0ELTR X0EOTR X0ESTR"},
    {"Essay", 10, kItalic, "X0EITR"},
    {"Gothic", 12, kFixed | kBold, "X0GB10"},
    {"Gothic", 10, kFixed | kBold, "X0GB12"},
    {"Gothic", 8, kFixed, "X0GSC X0GL15 X0GC15 X0GT15 X0GU15 X00GUC X0DUMP"},
    {"Gothic", 10, kFixed | kItalic, "X0GI12"},
    {"Gothic", 12, kFixed, "X0GR10 X0GL10 X0GT10"},
    {"Gothic", 10, kFixed, "X0GL12 X0GT12 X0LR12 X0LB12"},
    {"Gothic", 9, kFixed, "X0GT13"},
    {"Gothic", 6, kFixed, "X0GT18 X0GT20 X0GU10"},
    {"Gothic", 5, kFixed, "X0GT24 X0GU12"},
    {"Courier", 6, kFixed, "X0KN20"},
    {"Ocr", 12, kFixed, "X01AOA X00AOA X01AOD X0AOD X0BOA X0BON X0OAB"},
    {"Gothic", 9, 0, "X0GP12"},
    {"Courier", 12, kFixed | kBold, "X0OB10"},
    {"Courier", 10, kFixed | kBold, "X0PB12 X0SB12"},
    {"Courier", 10, kFixed | kItalic, "X0PI12"},
    {"Proprinter", 24, kFixed, "X02059LF X02079LF X02059AF X02055JF"},
    {"Proprinter", 20, kFixed, "X02059MF X02087MF X02059BF"},
    {"Proprinter", 14, kFixed, "X02056NF X02059CF"},
    {"Proprinter", 12, kFixed, "X02055PF X02075PF X02055DF X02051KF"},
    {"Proprinter", 10, kFixed, "X02054QF X02074QF X02055EF"},
    {"Proprinter", 7, kFixed, "X02051RF X02055FF"},
    {"Proprinter", 24, kFixed | kBold, "X02079AF X02075JF"},
    {"Proprinter", 20, kFixed | kBold, "X02079BF"},
    {"Proprinter", 12, kFixed | kBold, "X02075DF X02071KF"},
    {"Proprinter", 10, kFixed | kBold, "X02075EF"},
    {"Proprinter", 9, 0, "X02059GF"},
    {"Proprinter", 18, 0, "X02055HF"},
    {"Proprinter", 9, kBold, "X02079GF"},
    {"Proprinter", 18, kBold, "X02075HF"},
    {"Proprinter", 4, 0, "X02055SF X02057SF"},
    {"Proprinter", 4, kBold, "X02075SF X02077SF"},
    {"Serif", 10, kFixed | kItalic, "X0SI10 X0SI12"},
    {"Serif", 10, kFixed, "X0S012 X0ST12"},
    {"Serif", 12, kFixed, "X0ST10"},
    {"Serif", 8, kFixed, "X0ST15"},
    {"Symbol", 12, kFixed, "X0S198 X0SYM0"},
    {"Symbol", 10, kFixed, "X0S193 X0S192 X0SYM2"},
    {"Courier", 14, kFixed, "X0T514"},
    {"Courier", 9, kFixed, "X0HE09"},
    {"Arial", 5, 0, "X0IT05"},
    {"Arial", 6, 0, "X0IT06"},
    {"Arial", 7, 0, "X0IT07"},
    {"Arial", 8, 0, "X0IT08 X0UC08RR X0ZP08"},
    {"Arial", 9, 0, "X0IT09 X0UC09RR X0ZP09"},
    {"Arial", 10, 0, "X0IT10 X0H210 X0T059 X0T079 X0ZP10"},
    {"Arial", 11, 0, "X0IT11 X0UC11LR"},
    {"Arial", 12, 0, "X0IT12 X0IT13 X0IT14 X0IT15 X0IT16 X0IT17 X0IT18"},
    {"Arial", 10, kItalic, "X0H310"},
    {"Arial", 10, kBold, "X0H410 X0N410 X0UC10BR"},
    {"Arial", 10, kBold | kItalic, "X0H510"},
    {"Arial", 12, kBold | kItalic, "X0A0A0 X0B0A0"},
    {"Times", 12, kBold, "X0UC12BR X0ME12BP"},
    {"Times", 10, 0, "X0UC10RR X0ME10NP"},
    {"Ocr", 12, 0, "X0OCRA"},
    {"Arial", 11, kBold, "X0UC11BR X07AR11N"},
    {"Arial", 9, kBold, "X0UC09BR X07AR09N"},
    {"Times", 8, 0, "X0ME08NP"},
    {"Times", 8, kBold,
     "X0ME08BP X0FNT000 X0FNT001 X0FNT002 X0FNT003 X0FNT004 X0FNT005 X0FNT006 "
     "X0FNT007 X0FNT008 X0FNT009 X0FNT010 X0FNT011 X0FNT012 X0FNT013 X0FNT014 "
     "X0FNT015 X0FNT016 X0FNT017 X0FNT018"},
    {"Times", 10, kBold, "X0ME10BP"},
    {"Times", 12, 0, "X0ME12NP"},
    {"Arial", 10, kFixed | kBold, "X07AR10I"},
    {"Arial", 11, kBold | kItalic, "X07AR11B"},
    {"Arial", 14, kBold | kItalic, "X07AR14B"},
    {"Arial", 6, kBold, "X07AR06N"},
    {"Arial", 18, 0, "X0ZQ18"},
    {"Courier", 12, 0, "X0P612"},
};

const FontGroup kTableX2[] = {
    {"Courier", 0, kFixed,
     "X0480p X0481p X0427p X0449p X0438p X045Ap X045Cp X045Ep X045Dp X045Fp "
     "X0448p X044Ap X044Bp X042Cp X042Ep X042Dp X042Fp X040Dp X040Fp X040Ep "
     "X0410p X070Dp X070Fp X070Ep X040Sp X040Vp X040Up X041Wp X070Sp X070Vp "
     "X070Up X0444p X0446p X0445p X0447p X044Ep X0473p X0475p X0474p X0476p "
     "X0460p X0462p X0461p X0463p X041Op X041Qp X041Pp X041Rp X0412p X0413p "
     "X047Bp X047Dp X047Cp X041Vp"},
    {"Arabic", 0, 0, "X0H27p X0H49p X0H38p X0H5Ap X0N27p X0N49p X0N38p X0N5Ap"},
    {"Arial", 0, 0,
     "X0H5Cp X0H5Ep X0H5Dp X0H5Fp X0H48p X0H4Ap X0H4Bp X0H0Dp X0H0Fp X0H0Ep X0H10p "
     "X0H0Sp X0H0Vp X0H0Up X0H0Wp X0H44p X0H46p X0H45p X0H47p X0H4Ep X0H73p X0H75p "
     "X0H74p X0H76p X0H60p X0H62p X0H61p X0H63p X0H1Op X0H1Qp X0H1Pp X0H1Rp X0H12p "
     "X0H13p X0H7Bp X0H7Dp X0H7Pp X0H1Vp"},
    {"Times", 0, 0,
     "X0N5Cp X0N5Ep X0N5Dp X0N5Fp X0N48p X0N4Ap X0N4Bp X0N0Dp X0N0Fp X0N0Ep X0N10p "
     "X0N0Sp X0N0Vp X0N0Up X0N0Wp X0N44p X0N46p X0N45p X0N47p X0N4Ep X0N73p X0N75p "
     "X0N74p X0N76p X0N60p X0N62p X0N61p X0N63p X0N1Op X0N1Qp X0N1Pp X0N1Rp X0N12p "
     "X0N13p X0N7Bp X0N7Dp X0N7Cp X0N1Vp X0J21p"},
    {"Hebrew", 0, 0, "X0H2Cp X0H2Ep X0H2Dp X0H2Fp X0N2Cp X0N2Ep X0N2Dp X0N2Fp"},
    {"Gothic", 0, kFixed, "X0699p X069Ap X069Bp X0698p X060Dp X050Dp X050Fp X060Sp X050Sp X050Vp"},
    {"Boldface", 0, 0, "X080Fp X080Vp"},
    {"Ocr", 0, kFixed, "X09B0p X09B1p"},
};

const FontGroup kTableX3[] = {
    {"Courier", 0, kFixed,
     "X0427Pp0 X04264p0 X04263p0 X04210p0 X06210p0 X07210p0 X04252p0 "
     "X04257p0 X04269p0 X04271p0 X04266p0"},
    {"Arabic", 0, 0, "X0H264p0 X0N264p0 X0N265p0"},
    {"Book", 0, 0, "X0B26Cp0"},
    {"Arial", 0, 0, "X0H263p0 X0H210p0 X0H252p0 X0H257p0 X0H269p0 X0H271p0 X0H266p0"},
    {"Times", 0, 0,
     "X0N263p0 X0N210p0 X0N252p0 X0N257p0 X0N269p0 X0N271p0 X0N266p0 X0Z210p0 "
     "X0Y210p0 X0N215p0 X0H2150p0"},
    {"Hebrew", 0, kFixed, "X04265p0"},
    {"Hebrew", 0, 0, "X0H265p0"},
    {"Boldface", 0, 0, "X08410p0"},
    {"Gothic", 0, kFixed, "X05210p0 X06288p0"},
    {"Ocr", 0, kFixed, "X0927Ap0 X0927Bp0"},
};

const FontGroup kTableE1[] = {
    {"Courier", 10, kFixed,
     "C0E0AP12 C0E0NR12 C0E0NI12 C0E0LREQ C0E0PREQ C0E0BIRK C0E0LREN "
     "C0E0BLEN C0E0LERK C0E0LBEK C0E0HR12 C0E0HR15 C0E0KA12 C0E0AJ12 "
     "C0E0CR12 C0E0CI12 C0E0DE10 C0E0LR12 C0E0LB12 C0E0LI12 C0E0LT12 "
     "C0E0PR12 C0E0PB12 C0E0PI12 C0E0SR12 C0E0CREF C0E0LREF C0E0PREF "
     "C0E0CREG C0E0LREG C0E0PREG C0E0CREH C0E0LREH C0E0PREH C0E0CRER "
     "C0E0CBER C0E0CIER C0E0LRER C0E0LTER C0E0PRER C0E0PBER C0E0PIER"},
    {"Courier", 28, 0,
     "C0E0BNTR C0E0BKTR C0E0BITR C0E0BRTR C0E0ESTR C0E0EITR C0E0MRTR C0E0RRTR "
     "C0E0RBTR C0E0RITR C0E0PRTR C0E0TBTR C0E0BIRR C0E0BRRR C0E0ESRR C0E0EIRR "
     "C0E0FRRR C0E0FBRR C0E0FIRR C0E0FMRR C0E0MRRR C0E0RRRR C0E0RBRR C0E0RIRR "
     "C0E0RMRR C0E0PRRR C0E0TBRR"},
    {"Courier", 8, kFixed,
     "C0E0NR15 C0E0BIRN C0E0CR15 C0E0LR15 C0E0PR15 C0E0CR5G C0E0CR5H "
     "C0E0CR5R C0E0LR5R C0E0PR5R"},
    {"Courier", 7, kFixed,
     "C0E0NR17 C0E0BRRN C0E0KA17 C0E0CR17 C0E0LR17 C0E0PR17 C0E0CR7F "
     "C0E0CR7G C0E0CR7H C0E0CR7R C0E0LR7R C0E0PR7R"},
    {"Courier", 13, kFixed, "C0E0NB08 C0E0NM08 C0E0BRRK"},
    {"Courier", 12, kFixed,
     "C0E0NR10 C0E0NB10 C0E0NI10 C0E0NM10 C0E0BRRQ C0E0CR0Q C0E0CREQ "
     "C0E0CY10 C0E0HR10 C0E0HB10 C0E0KA10 C0E0CR10 C0E0CB10 C0E0CI10 "
     "C0E0LR10 C0E0OR10 C0E0PS10 C0E0RMTR C0E0PR10 C0E0CR0R C0E0CR0G "
     "C0E0PR0G C0E0CR0H C0E0PR0H C0E0AJER C0E0CB0R C0E0CI0R C0E0CY0R "
     "C0E0DEOR C0E0LR0R C0E0LB0R C0E0LI0R C0E0PROR"},
    {"Courier", 6, kFixed, "C0E0GN20 C0E0LV20 C0E0LR20"},
    {"Courier", 5, kFixed, "C0E0LR25"},
    {"Courier", 18, kFixed, "C0E0OB06"},
    {"Courier", 16, kFixed, "C0E0OB08"},
    {"Courier", 16, 0, "C0E0TBRF"},
    {"Courier", 17, 0, "C0E0BRRG"},
    {"Courier", 18, 0, "C0E0BRRH"},
    {"Ocr", 12, kFixed, "C0E0OCRA C0E0OCRB"},
    {"Times", 12, 0, "C0EX00S0"},
    {"Arial", 8, 0,
     "C0EX0KY0 C0EX0I20 C0EX0JY0 C0EX0PI0 C0EX0KI0 C0EX00G0 C0EX00W0 C0EX02S0 "
     "C0EX0200 C0EX0020 C0EX00A0 C0EX00M0 C0EX01E0 C0EX02E0 C0EX0260 C0EX0240 "
     "C0EX0280 C0EX0220 C0EX01Q0 C0EX01C0"},
    {"Arial", 10, kBold, "C0EX0JG0 C0EX13K0 C0EX0Q60 C0EX0KM0 C0EX00C0"},
    {"Arial", 10, 0, "C0EX0IY0 C0EX1000 C0EX0KE0 C0EX0KQ0 C0EX0LW0"},
    {"Arial", 12, kBold, "C0EX0Z60"},
    {"Arial", 16, kBold, "C0EX13E0 C0EX0LC0"},
    {"Times", 10, 0, "C0EX01M0"},
    {"Arial", 14, kBold, "C0EX0LM0"},
    {"Arial", 8, kBold, "C0EX00E0 C0EX01K0 C0EX01O0"},
    {"Courier", 8, 0, "C0EX0300"},
};

const FontGroup kTableE2[] = {
    {"Times", 0, 0,
     "C0E20Np0 C0E20Kp0 C0E20Bp0 C0E20Cp0 C0E20Sp0 C0E20Ep0 C0E20Gp0 C0E20Op0 "
     "C0E20Pp0 C0E20Mp0 C0E20Tp0"},
    {"Book", 0, 0, "C0E20Fp0"},
    {"Arial", 0, 0, "C0E20Hp0"},
};

const FontGroup kTableC1[] = {
    {"Apl", 12, kFixed, "C0S0AE10"},
    {"Book", 10, 0, "C0S0BRTR C0S0BITR C0S0DOTR"},
    {"Courier", 12, kFixed,
     "C0S0CR10 C0S0CB10 C0S0CI10 C0S0CO10 C0S0CH10 C0S0CE10 C0L0FM10 "
     "C0D0GT10 C0L0KATA C0L0KL10 C0S0OR10 C0S0PR10 C0D0RT10 C0L00T11 "
     "C0L0TU10 C0CS10p0"},
    {"Courier", 8, kFixed,
     "C0S0CR12 C0S0CB15 C0S0CI15 C0S0CD15 C0L0FM15 C0L0KN15 C0L0KL15 "
     "C0S0D225 C0S0D227 C0CS11p0 C0CS1Bp0"},
    {"Courier", 10, kFixed,
     "C0S0CE12 C0S0CB12 C0S0CI12 C0L0FM12 C0L0KN12 C0L0KL12 C0S0PR12 "
     "C0S0SR12"},
    {"Courier", 8, kFixed | kItalic, "C0S0CW15"},
    {"Essay", 10, 0, "C0S0EBTR C0S0ELTR C0S0EOTR C0S0ESTR"},
    {"Essay", 10, kItalic, "C0S0EITR"},
    {"Gothic", 12, kFixed | kBold, "C0D0GB10"},
    {"Gothic", 10, kFixed | kBold, "C0D0GB12"},
    {"Gothic", 8, kFixed, "C0L00GSC C0D0GL15 C0D0GC15 C0D0GT15 C0L0GU15 C0L00GUC C0L0DUMP"},
    {"Gothic", 10, kFixed | kItalic, "C0D0GI12"},
    {"Gothic", 12, kFixed, "C0D0GR10 C0D0GL10"},
    {"Gothic", 10, kFixed, "C0D0GL12 C0D0GT12 C0S0LR12 C0SOLB12"},
    {"Gothic", 9, kFixed, "C0D0GT13"},
    {"Gothic", 6, kFixed, "C0D0GT18 C0D0GT20 C0L0GU10"},
    {"Gothic", 5, kFixed, "C0D0GT24 C0L0GU12"},
    {"Courier", 6, kFixed, "C0L0KN20"},
    {"Ocr", 12, kFixed, "C0L01AOA C0L00AOA C0L01AON C0L00AON C0L00BOA C0L00BON C0L00OAB"},
    {"Gothic", 9, 0, "C0D0GP12"},
    {"Courier", 12, kFixed | kBold, "C0S0OB10"},
    {"Courier", 10, kFixed | kBold, "C0S0PB12"},
    {"Courier", 10, kFixed | kItalic, "C0S0PI12"},
    {"Proprinter", 24, kFixed, "C02059L0 C02079L0 C02059A0 C02055J0"},
    {"Proprinter", 20, kFixed, "C02058M0 C02087M0 C02059B0"},
    {"Proprinter", 14, kFixed, "C02056N0 C02059C0"},
    {"Proprinter", 12, kFixed, "C02055P0 C02075P0 C02055D0 C02051K0"},
    {"Proprinter", 10, kFixed, "C02054Q0 C02074Q0 C02055E0"},
    {"Proprinter", 7, kFixed, "C02051R0 C02055F0"},
    {"Proprinter", 24, kFixed | kBold, "C02079A0 C02075J0"},
    {"Proprinter", 20, kFixed | kBold, "C02079B0"},
    {"Proprinter", 12, kFixed | kBold, "C02075D0 C02071K0"},
    {"Proprinter", 10, kFixed | kBold, "C02075E0"},
    {"Proprinter", 9, 0, "C02059G0"},
    {"Proprinter", 18, 0, "C02055H0"},
    {"Proprinter", 9, kBold, "C02079G0"},
    {"Proprinter", 18, kBold, "C02075H0"},
    {"Proprinter", 4, 0, "C02055S0 C02057S0"},
    {"Proprinter", 4, kBold, "C02075S0 C02077S0"},
    {"Serif", 12, kFixed | kBold, "C0D0SB12"},
    {"Serif", 10, kFixed | kItalic, "C0D0SI10 C0D0SI12"},
    {"Serif", 10, kFixed, "C0D0S012 C0D0ST12"},
    {"Serif", 12, kFixed, "C0D0ST10"},
    {"Serif", 8, kFixed, "C0D0ST15"},
    {"Symbol", 12, kFixed, "C0S0S198 C0S0SYM0"},
    {"Symbol", 10, kFixed, "C0S0S193 C0S0S192 C0S0SYM2"},
    {"Arial", 10, 0, "C0NG110"},
    {"Arial", 10, kBold, "C0NG210"},
    {"Arial", 6, 0, "C0NG106"},
    {"Arial", 8, 0, "C0NG108"},
    {"Arial", 8, kBold, "C0NG208"},
    {"Courier", 9, kFixed, "C0S0D224 C0S0D226 C0CS51p0"},
    {"Arial", 12, 0, "C0BPOSB0"},
    {"Arial", 45, 0, "C0BPOS91"},
    {"Times", 30, 0, "C0PSNET"},
    {"Courier", 14, kFixed, "C0CS21p0"},
    {"Times", 8, kFixed, "C0000000"},
    {"Arial", 8, kFixed, "C0000001 C0000002 C0000003 C0000004 C0000005"},
    {"Garamond", 8, 0, "C002AAGR"},
    {"OCR A Extended", 12, 0, "C0IDAOCR"},
};

const FontGroup kTableC2[] = {
    {"Arial", 12, 0,
     "C0C055p0 C0V055p0 C0S055p0 C0M055p0 C0MQ55p0 C0MP55p0 C0G055p0 C0P055p0 "
     "C0Q055p0 C0T055p0 C0X075p0 C0W055p0"},
    {"Arial", 12, kBold,
     "C0C075p0 C0V075p0 C0S075p0 C0MQ75p0 C0G075p0 C0P075p0 C0Q075p0 C0A073p0 "
     "C0A077p0"},
    {"Arial", 12, kItalic, "C0C155p0 C0V155p0 C0S155p0 C0G155p0"},
    {"Arial", 12, kBold | kItalic, "C0C175p0 C0V175p0 C0S175p0 C0G175p0 C0A175p0"},
    {"Arial", 11, kBold, "C0MP75p0"},
    {"Arial", 10, 0,
     "C0J055p0 C0A053p0 C0A057p0 C0FUT0p0 C0FUTBp0 C0LUC0p0 C0LUCBp0 C0X035p0 "
     "C0A0BBp0"},
    {"Times", 12, 0, "C0A055p0"},
    {"Times", 12, kBold, "C0A075p0"},
    {"Times", 10, kItalic, "C0A155p0"},
    {"Arial", 10, kItalic, "C0A153p0 C0T155p0"},
    {"Arial", 10, kBold, "C0T075p0"},
};

const FontGroup kTableC3[] = {
    {"Courier", 0, kFixed,
     "C0420Pp0 C0420Lp0 C04204p0 C04203p0 C04200p0 C07200p0 C04202p0 "
     "C04207p0 C04209p0 C04201p0 C04206p0"},
    {"Arabic", 0, 0, "C0H204p0 C0N204p0"},
    {"Book", 0, 0, "C0B20Cp0 C0B200p0"},
    {"Arial", 0, 0, "C0H203p0 C0H200p0 C0H202p0 C0H207p0 C0H209p0 C0H201p0 C0H206p0"},
    {"Times", 0, 0,
     "C0N203p0 C0N200p0 C0N202p0 C0N207p0 C0N209p0 C0N201p0 C0N206p0 C0R221p0 "
     "C0R231p0 C0R282p0"},
    {"Hebrew", 0, kFixed, "C04205p0"},
    {"Hebrew", 0, 0, "C0H205p0 C0N205p0"},
    {"Logo", 0, 0, "C0I2M0p0"},
    {"Gothic", 0, kFixed, "C06208p0 C06200p0 C05200p0"},
    {"Boldface", 0, 0, "C08200p0"},
    {"Ocr", 0, kFixed, "C0920Ap0 C0920Bp0"},
};
struct FontTable {
  const FontGroup *groups;
  size_t count;
};

template <size_t N>
constexpr FontTable table(const FontGroup (&groups)[N]) {
  return FontTable{groups, N};
}

// The working name: up to 8 characters, changed in place by the lookup.
struct WorkName {
  char c[8];
  int length;

  // Position `at` (0-based) becomes `ch`; a shorter name is padded with
  // blanks up to it.
  void set(int at, char ch) {
    while (length < at) c[length++] = ' ';
    c[at] = ch;
    if (length == at) ++length;
  }
};

bool key_fits(const char *key, size_t key_length, const WorkName &name) {
  if (key_length > size_t(name.length)) return false;
  for (size_t i = 0; i < key_length; ++i)
    if (std::toupper(uint8_t(key[i])) != std::toupper(uint8_t(name.c[i]))) return false;
  return true;
}

// The first group holding a key that fits, in table order; null when none.
const FontGroup *find_row(const FontTable &t, const WorkName &name) {
  for (size_t g = 0; g < t.count; ++g) {
    const char *k = t.groups[g].keys;
    while (*k != 0) {
      const size_t n = std::strcspn(k, " ");
      if (key_fits(k, n, name)) return &t.groups[g];
      k += n;
      while (*k == ' ') ++k;
    }
  }
  return nullptr;
}

// '4'..'9' are 4 to 9 points, '0' is 10, 'A'..'Z' are 11 to 36; 0 otherwise.
int size_of(char ch) {
  if (ch >= '4' && ch <= '9') return ch - '0';
  if (ch == '0') return 10;
  const int up = std::toupper(uint8_t(ch));
  if (up >= 'A' && up <= 'Z') return up - 'A' + 11;
  return 0;
}

void weight_of(char ch, AfpBuiltinFont *out) {
  out->bold = ch == '4';
  out->italic = ch == '3' || ch == '5';
}

void from_row(const FontGroup &row, AfpBuiltinFont *out) {
  out->face = row.face;
  out->fixed = (row.flags & kFixed) != 0;
  out->points = row.points;
  out->bold = (row.flags & kBold) != 0;
  out->italic = (row.flags & kItalic) != 0;
}

// A row of a pattern table: face and pitch from the row, size from the
// name's seventh character and, when `own_weight`, the style from its fourth.
bool pattern_row(const FontTable &t, const WorkName &work, const WorkName &name, bool own_weight,
                 AfpBuiltinFont *out) {
  const FontGroup *row = find_row(t, work);
  if (row == nullptr) return false;
  from_row(*row, out);
  out->points = size_of(name.length > 6 ? name.c[6] : ' ');
  if (own_weight) weight_of(name.length > 3 ? name.c[3] : ' ', out);
  return true;
}

bool find_x(WorkName work, const WorkName &name, AfpBuiltinFont *out) {
  if (const FontGroup *row = find_row(table(kTableX1), work)) {
    from_row(*row, out);
    if (name.length == 8 && name.c[6] >= '4' && name.c[6] <= '9') {
      out->points = name.c[6] - '0';
      out->bold = out->italic = false;
    }
    return true;
  }
  work.set(3, '2');
  work.set(6, 'p');
  work.set(7, '0');
  return pattern_row(table(kTableX2), work, name, true, out) ||
         pattern_row(table(kTableX3), work, name, true, out);
}

bool find_e(WorkName work, const WorkName &name, AfpBuiltinFont *out) {
  if (const FontGroup *row = find_row(table(kTableE1), work)) {
    from_row(*row, out);
    return true;
  }
  work.set(6, 'p');
  work.set(7, '0');
  if (work.c[3] == '3' || work.c[3] == '4') work.c[3] = '2';
  return pattern_row(table(kTableE2), work, name, true, out);
}

bool find_c(WorkName work, const WorkName &name, AfpBuiltinFont *out) {
  if (const FontGroup *row = find_row(table(kTableC1), work)) {
    from_row(*row, out);
    return true;
  }
  work.set(6, 'p');
  work.set(7, '0');
  if (pattern_row(table(kTableC2), work, name, false, out)) return true;
  work.set(3, '2');
  return pattern_row(table(kTableC3), work, name, true, out);
}

}  // namespace

bool afp_builtin_font_find(const char *font_name, AfpBuiltinFont *out) {
  WorkName own{};
  while (own.length < 8 && font_name[own.length] != 0) {
    own.c[own.length] = font_name[own.length];
    ++own.length;
  }
  WorkName work = own;
  if (work.length == 8 && work.c[7] == ' ')
    while (work.length > 0 && work.c[work.length - 1] == ' ') --work.length;
  const WorkName &name = own;  // the rules read the name's own characters
  if (work.length > 1 && work.c[1] == 'Z') {
    work.set(3, '2');
    work.set(7, '0');
    if (const FontGroup *row = find_row(table(kTableZ), work)) {
      from_row(*row, out);
      weight_of(name.length > 3 ? name.c[3] : ' ', out);
      return true;
    }
  }
  if (work.length > 1) work.c[1] = '0';
  if (name.length > 0 && name.c[0] == 'X') return find_x(work, name, out);
  if (name.length > 2 && name.c[2] == 'E') return find_e(work, name, out);
  return find_c(work, name, out);
}
