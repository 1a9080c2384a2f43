namespace talvo::user {
void RegisterListBoxClass() {}
}
