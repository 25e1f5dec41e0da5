// UPD_ADDRES: the form that adds, changes or deletes one address record. ACTION says which (1 add,
// 2 change, 3 delete); the record to work on is in the ADDRES record buffer. ACTION is 0 on return
// once the file operation was carried out, and unchanged when the form was left without it.
#ifndef ROLLBOOK_UPDATE_UPDATE_FORM_H_
#define ROLLBOOK_UPDATE_UPDATE_FORM_H_

namespace rollbook {

class Program;

void UPD_ADDRES(Program& p);

}  // namespace rollbook

#endif  // ROLLBOOK_UPDATE_UPDATE_FORM_H_
