// Date and time of the class library: a double counting days from 1899-12-30 00:00
// (the fraction is the time of day), local time; and the regional stamp forms.
#pragma once
#include <string>

using TDateTime = double;

namespace plat {

// Current local date and time (tests may set the clock: test_hooks.h).
TDateTime Now();

// Calendar helpers: Gregorian leap years, years 1 to 9999.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);

// The user's regional short-date and long-time forms (Win32: the user locale;
// POSIX: LC_TIME of the environment, strftime "%x" and "%X").
std::string ShortDateStamp(TDateTime dt);
std::string LongTimeStamp(TDateTime dt);

}  // namespace plat
