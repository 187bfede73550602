// Dates (RFC 1123, GMT): the Date header and the date form of Expires, read and written.
#include "kit_internal.h"

#include <cstdio>
#include <strings.h>

namespace sipkit {

namespace {
// Indexed by DateFields::weekDay and DateFields::month, so the stored value is the position in
// these tables: Sunday is 0 and January is 0.
const char* kWeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// Needs all eight fields after trimming. The second pattern reads the weekday as letters only, so
// a comma right after the name is not swallowed into it. A weekday or month name missing from the
// tables does not fail the parse; that field keeps the value DateFields starts with.
bool dateParse(const std::string& text, DateFields& d) {
    char wd[8] = {0}, mon[8] = {0}, zone[8] = {0};
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
    std::string t = trim(text);
    if (sscanf(t.c_str(), "%3s , %d %3s %d %d:%d:%d %3s", wd, &day, mon, &year, &hh, &mm, &ss, zone) != 8 &&
        sscanf(t.c_str(), "%3[A-Za-z], %d %3s %d %d:%d:%d %3s", wd, &day, mon, &year, &hh, &mm, &ss, zone) != 8)
        return false;
    DateFields r;
    for (int i = 0; i < 7; ++i)
        if (strcasecmp(wd, kWeekDays[i]) == 0) r.weekDay = i;
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(mon, kMonths[i]) == 0) r.month = i;
    // Only GMT is accepted, in any letter case.
    if (strcasecmp(zone, "GMT") != 0) return false;
    // Second 60 is allowed for a leap second. The day is checked against 1..31 only, and the year
    // has no upper bound here.
    if (day < 1 || day > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60 || year < 0) return false;
    r.day = day;
    r.year = year;
    r.hour = hh;
    r.minute = mm;
    r.second = ss;
    // The caller's fields are written only on success, so a failed parse leaves them as they were.
    d = r;
    return true;
}

// Always writes the one RFC 1123 layout ending in GMT. A weekday or month out of range renders as
// Sun or Jan, and snprintf truncates rather than overrunning the 64-byte buffer.
std::string dateRender(const DateFields& d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT",
             d.weekDay >= 0 && d.weekDay < 7 ? kWeekDays[d.weekDay] : "Sun", d.day,
             d.month >= 0 && d.month < 12 ? kMonths[d.month] : "Jan", d.year, d.hour, d.minute, d.second);
    return buf;
}

}  // namespace sipkit

using namespace sipkit;

namespace {

HeaderObj* hdrOf(RvSipHeaderHandle h) { return lookup<HeaderObj>(h, Kind::Header); }

// Any header whose type is not DATE is refused, so these accessors never rewrite another header's
// text.
HeaderObj* dateOf(RvSipDateHeaderHandle h) {
    HeaderObj* o = hdrOf(h);
    return (o && o->hdr->type == RVSIP_HEADERTYPE_DATE) ? o : nullptr;
}

// Parses the stored text on every call. A bad handle, a non-Date header and unparseable text all
// give -1, which the month and weekday getters pass through their casts.
RvInt32 dateGet(RvSipDateHeaderHandle h, int DateFields::*field) {
    KitGuard g;
    HeaderObj* o = dateOf(h);
    DateFields d;
    if (!o || !dateParse(o->hdr->value, d)) return -1;
    return d.*field;
}

// The range is checked before the header is touched. Only the one field changes and none is
// derived from another, so setting the day leaves the weekday as it was.
RvStatus dateSet(RvSipDateHeaderHandle h, int DateFields::*field, int value, int lo, int hi) {
    KitGuard g;
    HeaderObj* o = dateOf(h);
    if (!o) return badHandle();
    if (value < lo || value > hi) return RV_ERROR_BADPARAM;
    DateFields d;
    // Text that does not parse is replaced by a fixed default date, with the one field applied on
    // top.
    if (!dateParse(o->hdr->value, d)) d = DateFields{0, 1, 0, 1970, 0, 0, 0};
    d.*field = value;
    o->hdr->parsed = nullptr;
    o->hdr->value = dateRender(d);
    if (o->hdr->name.empty()) o->hdr->name = "Date";
    return RV_OK;
}

}  // namespace

// ---- Date --------------------------------------------------------------------------------------
RvStatus RvSipDateHeaderConstructInMsg(RvSipMsgHandle hMsg, RvBool pushAtHead, RvSipDateHeaderHandle* h) {
    return RvSipMsgConstructHeaderInMsgByType(hMsg, RVSIP_HEADERTYPE_DATE, pushAtHead, h);
}

RvInt32 RvSipDateHeaderGetYear(RvSipDateHeaderHandle h) { return dateGet(h, &DateFields::year); }
RvSipDateMonth RvSipDateHeaderGetMonth(RvSipDateHeaderHandle h) {
    return static_cast<RvSipDateMonth>(dateGet(h, &DateFields::month));
}
RvInt32 RvSipDateHeaderGetDay(RvSipDateHeaderHandle h) { return dateGet(h, &DateFields::day); }
RvSipDateWeekDay RvSipDateHeaderGetWeekDay(RvSipDateHeaderHandle h) {
    return static_cast<RvSipDateWeekDay>(dateGet(h, &DateFields::weekDay));
}
RvInt32 RvSipDateHeaderGetHour(RvSipDateHeaderHandle h) { return dateGet(h, &DateFields::hour); }
RvInt32 RvSipDateHeaderGetMinute(RvSipDateHeaderHandle h) { return dateGet(h, &DateFields::minute); }
RvInt32 RvSipDateHeaderGetSecond(RvSipDateHeaderHandle h) { return dateGet(h, &DateFields::second); }

// The 9999 cap keeps the rendered year at four digits.
RvStatus RvSipDateHeaderSetYear(RvSipDateHeaderHandle h, RvInt32 v) { return dateSet(h, &DateFields::year, v, 0, 9999); }
RvStatus RvSipDateHeaderSetMonth(RvSipDateHeaderHandle h, RvSipDateMonth v) {
    return dateSet(h, &DateFields::month, v, 0, 11);
}
RvStatus RvSipDateHeaderSetDay(RvSipDateHeaderHandle h, RvInt32 v) { return dateSet(h, &DateFields::day, v, 1, 31); }
RvStatus RvSipDateHeaderSetWeekDay(RvSipDateHeaderHandle h, RvSipDateWeekDay v) {
    return dateSet(h, &DateFields::weekDay, v, 0, 6);
}
RvStatus RvSipDateHeaderSetHour(RvSipDateHeaderHandle h, RvInt32 v) { return dateSet(h, &DateFields::hour, v, 0, 23); }
RvStatus RvSipDateHeaderSetMinute(RvSipDateHeaderHandle h, RvInt32 v) {
    return dateSet(h, &DateFields::minute, v, 0, 59);
}
RvStatus RvSipDateHeaderSetSecond(RvSipDateHeaderHandle h, RvInt32 v) {
    // Second 60 is accepted here, as dateParse accepts it.
    return dateSet(h, &DateFields::second, v, 0, 60);
}

