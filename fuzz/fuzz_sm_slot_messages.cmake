# The slot message reader, reassembly and slot form live in the status manager's logic.
target_link_libraries(fuzz_sm_slot_messages PRIVATE sm_logic)
