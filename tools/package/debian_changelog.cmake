# The Debian changelog of the package, made from tools/package/changelog.in with the version
# and the release date of the project: sets KELPAIR_CHANGELOG to the gzip -9n file to install.
# The changelog's trailer wants the date as RFC 2822 gives it, with its day of the week.
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" kelpair_date_ok
  "${KELPAIR_RELEASE_DATE}")
if(NOT kelpair_date_ok)
  message(FATAL_ERROR "KELPAIR_RELEASE_DATE is not YYYY-MM-DD: ${KELPAIR_RELEASE_DATE}")
endif()
set(kelpair_day_text ${CMAKE_MATCH_3})
math(EXPR kelpair_year "${CMAKE_MATCH_1}")
math(EXPR kelpair_month "1${CMAKE_MATCH_2} - 100")
math(EXPR kelpair_day "1${CMAKE_MATCH_3} - 100")
# Sakamoto's rule: 0 is Sunday.
set(kelpair_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR kelpair_index "${kelpair_month} - 1")
list(GET kelpair_month_offsets ${kelpair_index} kelpair_offset)
set(kelpair_y ${kelpair_year})
if(kelpair_month LESS 3)
  math(EXPR kelpair_y "${kelpair_y} - 1")
endif()
math(EXPR kelpair_weekday
  "(${kelpair_y} + ${kelpair_y} / 4 - ${kelpair_y} / 100 + ${kelpair_y} / 400 + ${kelpair_offset} + ${kelpair_day}) % 7")
set(kelpair_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(kelpair_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET kelpair_weekdays ${kelpair_weekday} kelpair_weekday_name)
list(GET kelpair_months ${kelpair_index} kelpair_month_name)
set(KELPAIR_RELEASE_DATE_RFC2822
  "${kelpair_weekday_name}, ${kelpair_day_text} ${kelpair_month_name} ${kelpair_year} 00:00:00 +0000")

set(kelpair_changelog_text ${CMAKE_BINARY_DIR}/package/changelog)
configure_file(${CMAKE_SOURCE_DIR}/tools/package/changelog.in ${kelpair_changelog_text} @ONLY)
set(KELPAIR_CHANGELOG ${kelpair_changelog_text}.gz)
add_custom_command(OUTPUT ${KELPAIR_CHANGELOG}
  COMMAND ${KELPAIR_GZIP} -9nkf ${kelpair_changelog_text}
  DEPENDS ${kelpair_changelog_text}
  VERBATIM)
add_custom_target(kelpair_changelog ALL DEPENDS ${KELPAIR_CHANGELOG})
