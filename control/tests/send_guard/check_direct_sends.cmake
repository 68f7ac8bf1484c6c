# Builds a guard target whose source tries every way beside the one send
# (one_send.cpp with KA7_TRY_DIRECT_SENDS) and passes only when the build
# fails and names each of WAYS: each way is stopped by the guard on its own.
#   cmake -DBUILD_DIR=<build> -DTARGET=<target> -DWAYS=<way;way...> -P check_direct_sends.cmake
set(message "send through SendToBody, whose end the sender follows")
set(queue "follow the end of the send itself")
# What the compiler names for each way (GCC quotes the whole signature, clang the name).
set(way_service_data "MicSendData[^\n]*deprecated: ${message}")
set(way_service_epi_led_reload "MicReloadEpiLed[^\n]*deprecated: ${message}")
set(way_service_follow_ups "MicSendFollowUpCommands[^\n]*deprecated: ${message}")
set(way_follows_the_queue "FollowSendEnd[^\n]*deprecated: ${queue}")
set(way_waits_for_the_queue "WaitForSendEnd[^\n]*deprecated: ${queue}")
set(way_users_send_follows_the_queue "FollowUsersSend[^\n]*deprecated: ${queue}")
set(way_service_marks "the send service's marks belong to its own sources: ${message}")
set(way_link_data "SendDataChange[^\n]*deprecated: ${message}")
set(way_link_epi_led_reload "SendEpiLedReload[^\n]*deprecated: ${message}")
set(way_link_follow_ups "SendFollowUpCommands[^\n]*deprecated: ${message}")
set(way_link_raw_frame "[':]Send['(][^\n]*deprecated: ${message}")
set(way_link_frame_outside_the_queue "SendAndAwaitAnswer[^\n]*deprecated: ${message}")

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: a send beside the one send went through the guard")
endif()
set(missed "")
foreach(way IN LISTS WAYS)
  if(NOT DEFINED way_${way})
    message(FATAL_ERROR "no such way: ${way}")
  endif()
  if(NOT out MATCHES "${way_${way}}")
    list(APPEND missed ${way})
  endif()
endforeach()
if(missed)
  message(FATAL_ERROR "${TARGET} failed, but not for each way beside the one send; not stopped: ${missed}\n${out}")
endif()
message(STATUS "${TARGET}: each way beside the one send stops the build (${WAYS})")
