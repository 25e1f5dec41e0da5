// Contact files written the way phones, mail programs and address books write them (after the
// layouts they document and the examples of RFC 6350), shared by the converter tests and the
// accounting property test.
#ifndef ROLLBOOK_TESTS_TOOLS_CONTACT_FIXTURES_H_
#define ROLLBOOK_TESTS_TOOLS_CONTACT_FIXTURES_H_

namespace rollbook::tools::fixtures {

// vCard 2.1: parameters without names, quoted-printable UTF-8 with a soft line break, CHARSET.
inline constexpr const char* kVersion21 =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
    "TEL;HOME;VOICE:(416) 555-1234\r\n"
    "TEL;WORK:555-0000\r\n"
    "ADR;HOME;CHARSET=ISO-8859-1:;;Rue de l'\xC9glise 5;Montr\xE9"
    "al;QC;H2X 1Y4;\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite Zeile mit einem sehr langen =\r\n"
    "Text\r\n"
    "END:VCARD\r\n";

// vCard 3.0: folded lines, escaped commas, a year-less birthday, group prefixes.
inline constexpr const char* kVersion30 =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "N:O'Brien;Siobh\xC3\xA1n;;;\r\n"
    "FN:Siobh\xC3\xA1n O'Brien\r\n"
    "item1.TEL;type=CELL:+1 613 555 0101\r\n"
    "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
    "item2.TEL:+353 1 555 0102\r\n"
    "item2.X-ABLabel:Dublin\r\n"
    "ADR;TYPE=HOME:;;42 Elm St\\, Apt 3;Ottawa;ON;K1A 0B1;Canada\r\n"
    "BDAY:--03-17\r\n"
    "NOTE:Likes tea\\; dislikes coffee\\nSecond line with a fold that goes on and o\r\n"
    " n past the edge\r\n"
    "EMAIL;TYPE=INTERNET:siobhan@example.ie\r\n"
    "END:VCARD\r\n";

// vCard 4.0: LF line ends, a tel: URI, a full birthday, two cards in one file.
inline constexpr const char* kVersion40 =
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "FN:Dr. Ada Lovelace\n"
    "N:Lovelace;Ada;;Dr.;\n"
    "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-212-555-0123\n"
    "BDAY:18151210\n"
    "X-ROLLBOOK-MISC:Met 1990\n"
    "END:VCARD\n"
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "FN:Grace Hopper\n"
    "BDAY:19061209\n"
    "END:VCARD\n";

// The example card of RFC 6350 (appendix), shortened: an extension, a tel: URI, ORG, many
// properties with no place.
inline constexpr const char* kRfcCard =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Simon Perreault\r\nN:Perreault;Simon;;;ing. jr,M.Sc.\r\n"
    "BDAY:--0203\r\nLANG;PREF=1:fr\r\nORG;TYPE=work:Viagenie\r\n"
    "ADR;TYPE=work:;Suite D2-630;2875 Laurier;Quebec;QC;G1V 2M2;Canada\r\n"
    "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;ext=102\r\n"
    "TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":tel:+1-418-262-6501\r\n"
    "TEL;VALUE=uri;TYPE=home:tel:+33-01-23-45-67\r\n"
    "EMAIL;TYPE=work:simon.perreault@viagenie.ca\r\nTZ:-0500\r\n"
    "URL;TYPE=home:http://nomis80.org\r\nEND:VCARD\r\n";

inline constexpr const char* kGoogle =
    "Name,Given Name,Additional Name,Family Name,Birthday,Notes,Group Membership,"
    "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
    "Phone 2 - Value,Address 1 - Type,Address 1 - Formatted,Address 1 - Street,"
    "Address 1 - City,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
    "Custom Field 1 - Type,Custom Field 1 - Value\r\n"
    "Ann Lee,Ann,,Lee,1970-05-04,\"Line 1\nLine 2\",* myContacts,* Home,ann@example.com,"
    "Mobile,+1 604-555-0100,Work,604 555 0199,Home,\"1 Bay St\nVancouver\",1 Bay St,Vancouver,"
    "BC,V6B 1A1,Canada,Misc,from the old book\r\n";

inline constexpr const char* kOutlook =
    "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Company\",\"Business Street\","
    "\"Business City\",\"Home Street\",\"Home Street 2\",\"Home City\",\"Home State\","
    "\"Home Postal Code\",\"Business Phone\",\"Home Phone\",\"Mobile Phone\",\"Birthday\","
    "\"E-mail Address\",\"Notes\"\r\n"
    "\"Mr.\",\"Bob\",\"J\",\"Stone\",\"Acme\",\"9 Work Rd\",\"Halifax\",\"5 Home Ave\",\"Apt 2\","
    "\"Dartmouth\",\"NS\",\"B2Y 1A1\",\"902-555-0111\",\"902-555-0122\",\"\",\"7/4/1966\","
    "\"bob@example.com\",\"\"\r\n"
    "\"\",\"Cy\",\"\",\"Young\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"0/0/00\","
    "\"\",\"\"\r\n";

inline constexpr const char* kThunderbird =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone,Home Phone,Mobile Number,"
    "Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Country,Birth Year,"
    "Birth Month,Birth Day,Notes\r\n"
    "Dee,Kay,Dee Kay,dk,dee@example.com,,,(506) 555-0133,3 Pine Ln,,Moncton,NB,E1C 4B1,,,"
    "12,25,Neighbour\r\n";

// Google's current layout: "Labels", several values in one cell joined by " ::: ".
inline constexpr const char* kGoogleLabels =
    "First Name,Middle Name,Last Name,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
    "Phone 1 - Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street,"
    "Address 1 - City,Address 1 - Region,Address 1 - Postal Code\r\n"
    "Ann,,Lee,* myContacts ::: Friends,* Home,ann@example.com ::: ann@work.example,Mobile,"
    "+1 604-555-0100 ::: +44 20 7946 0958,Home,\"1 Bay St\nVancouver BC V6B 1A1\nCanada\","
    "1 Bay St,Vancouver,BC,V6B 1A1\r\n";

// Three contacts with the hard cases: a name cut to its field, accents, a box-drawing free line,
// a phone kept in the memo, and one contact without name or phone.
inline constexpr const char* kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zimmermann;Chlo\xC3\xA9;;;\r\n"
    "TEL:+1 (416) 555-0100\r\nTEL;TYPE=WORK:+33 1 23 45 67 89\r\n"
    "ADR:;;1 Rue de la Paix;Montr\xC3\xA9"
    "al\\, QC;;H2X 1Y4;\r\n"
    "BDAY:1959-10-31\r\nNOTE:first\\n\\nthird line of the memo which wraps here\r\n"
    "X-ROLLBOOK-MISC:\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Featherstonehaugh;Al;;;\r\nTEL:555-0199\r\n"
    "BDAY:19880229\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\r\nADR:;;9 Nameless Rd;;;;\r\nEND:VCARD\r\n";

// RFC 6350 section 6.1.4: an organisation's card.
inline constexpr const char* kOrganisation =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:ABC Marketing\r\n"
    "ORG:ABC\\, Inc.;North American Division;Marketing\r\nEND:VCARD\r\n";

// RFC 6350 section 6.3.1's address as the work address, before a preferred home address and a
// post office box over two lines.
inline constexpr const char* kAddresses =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Q. Public\r\nN:Public;John;Q.;;\r\n"
    "ADR;TYPE=work:;;123 Main Street;Any Town;CA;91921-1234;U.S.A.\r\n"
    "ADR;TYPE=home;PREF=1:;;7 Elm Road;Springfield;OR;97477;U.S.A.\r\n"
    "ADR;TYPE=home;PREF=2:;;1 Third Ave;Salem;OR;97301;\r\n"
    "ADR;TYPE=postal:PO Box 12\\nStation A;;;Salem;OR;97301;\r\n"
    "END:VCARD\r\n";

inline constexpr const char* kVcardFixtures[] = {kVersion21, kVersion30,    kVersion40, kRfcCard,
                                                 kCards,     kOrganisation, kAddresses};
inline constexpr const char* kCsvFixtures[] = {kGoogle, kOutlook, kThunderbird, kGoogleLabels};

}  // namespace rollbook::tools::fixtures

#endif  // ROLLBOOK_TESTS_TOOLS_CONTACT_FIXTURES_H_
